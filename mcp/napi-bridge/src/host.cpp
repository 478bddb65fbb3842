/*
 * Connects tasks, which may end on any thread, with a Node.js environment, whose values may be
 * touched only on its own. A promise starts its task; when that ends, a job is queued, and the
 * host's thread runs it to resolve or reject. Other work for that thread takes the same queue. The
 * mutex guards the queue's handle against the end of the environment, after which new jobs are
 * dropped.
 */
#include "host.hpp"

#include <utility>

#include "channel.hpp"

namespace sidlow {
namespace {

using Owner = std::shared_ptr<Host>;

Task<> keep_outcome(Task<Settlement> task, std::shared_ptr<Settlement> settlement) {
  *settlement = co_await std::move(task);
}

}  // namespace

napi_value make_string(napi_env env, std::string_view text) {
  napi_value string = nullptr;
  napi_create_string_utf8(env, text.data(), text.size(), &string);
  return string;
}

napi_value make_error(napi_env env, std::string_view message) {
  napi_value text = make_string(env, message);
  // An error needs a string as its message, so text that the host refuses is replaced by a short
  // fixed one.
  if (text == nullptr) text = make_string(env, panic_text);
  napi_value error = nullptr;
  napi_create_error(env, nullptr, text, &error);
  return error;
}

napi_status Host::attach(napi_env env) {
  // The environment is null for the jobs that are still queued when it ends.
  const auto run_job = [](napi_env job_env, napi_value, void*, void* data) {
    // Takes over the job that post released, so it is freed even when it is not run.
    const std::unique_ptr<Job> job(static_cast<Job*>(data));
    try {
      if (job_env != nullptr) (*job)(job_env);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may reach the host's event loop.
    }
  };
  // Hooks run last to first, so this one comes before the queue's own.
  const auto detach = [](void* data) {
    auto& host = **static_cast<Owner*>(data);
    // The lock makes this wait for a thread that is just adding a job, so none uses the queue
    // after it has gone.
    const std::lock_guard lock(host.mutex_);
    host.queue_ = nullptr;
  };
  // Drops the environment's share only. A task still under way holds its own, which its completion
  // needs to call post.
  const auto release = [](napi_env, void* data, void*) { delete static_cast<Owner*>(data); };

  auto* const owner = new Owner(std::make_shared<Host>());
  auto& queue = (*owner)->queue_;
  auto status = napi_set_instance_data(env, owner, release, nullptr);
  if (status != napi_ok) {
    // Once the instance data is set, release frees the owner, so only this early exit may delete
    // it.
    delete owner;
    return status;
  }
  // The 0 leaves the queue without a limit, so post does not wait although it asks for the
  // blocking mode.
  status = napi_create_threadsafe_function(env, nullptr, nullptr, make_string(env, "sidlow"), 0, 1,
                                           nullptr, nullptr, nullptr, run_job, &queue);
  // An idle addon must not keep the process alive; promise takes the reference back while calls
  // are pending.
  if (status == napi_ok) status = napi_unref_threadsafe_function(env, queue);
  if (status == napi_ok) status = napi_add_env_cleanup_hook(env, detach, owner);
  return status;
}

std::shared_ptr<Host> Host::of(napi_env env) {
  void* owner = nullptr;
  napi_get_instance_data(env, &owner);
  return *static_cast<Owner*>(owner);
}

napi_value Host::promise(napi_env env, Task<Settlement> task) {
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  if (napi_create_promise(env, &deferred, &promise) != napi_ok) return nullptr;

  // Holds the failure in advance: when the task throws, keep_outcome assigns nothing and the
  // promise is rejected with this text.
  const auto settlement = std::make_shared<Settlement>(fail("{}", panic_text));
  spawn(keep_outcome(std::move(task), settlement),
        [self = shared_from_this(), deferred, settlement](const std::exception_ptr& error) {
          log_exception(error);
          self->post([=](napi_env host_env) { self->settle(host_env, deferred, *settlement); });
        });
  // Counting after the spawn is sound, because settle runs on this same thread and so cannot come
  // in between. With two calls pending the count goes 0, 1, 2, and only the first step takes the
  // reference.
  if (pending_++ == 0) napi_ref_threadsafe_function(env, queue_);
  return promise;
}

Task<bool> Host::run(std::function<void()> job) {
  auto [sender, outcome] = make_channel<bool>();
  post([job = std::move(job), done = std::move(sender)](napi_env) {
    job();
    done.send(true);
  });
  // A job that throws or is dropped destroys the sender unused, which ends the wait without a
  // value.
  co_return (co_await outcome.receive()).has_value();
}

void Host::post(Job job) {
  auto queued = std::make_unique<Job>(std::move(job));
  const std::lock_guard lock(mutex_);
  if (queue_ == nullptr) return;
  // The queue owns the job only once it has accepted it; otherwise the unique_ptr still frees it.
  if (napi_call_threadsafe_function(queue_, queued.get(), napi_tsfn_blocking) == napi_ok) {
    static_cast<void>(queued.release());
  }
}

void Host::settle(napi_env env, napi_deferred deferred, const Settlement& settlement) {
  if (--pending_ == 0 && queue_ != nullptr) napi_unref_threadsafe_function(env, queue_);
  if (!settlement) {
    napi_reject_deferred(env, deferred, make_error(env, settlement.error().text()));
    return;
  }
  napi_value value = nullptr;
  if (const auto& text = *settlement) {
    value = make_string(env, *text);
  } else {
    napi_get_undefined(env, &value);
  }
  if (value != nullptr) {
    napi_resolve_deferred(env, deferred, value);
  } else {
    napi_reject_deferred(env, deferred, make_error(env, "The answer is too long for a string"));
  }
}

}  // namespace sidlow
