// Asio's own functions, compiled here once rather than in every file that uses them.

#include <boost/asio/impl/src.hpp>
