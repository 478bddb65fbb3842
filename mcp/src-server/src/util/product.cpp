#include "util/product.hpp"

namespace sidlow {

const std::string_view product_version = SIDLOW_VERSION;

}  // namespace sidlow
