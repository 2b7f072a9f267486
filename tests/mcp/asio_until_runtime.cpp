// Compiles Boost.Asio and Boost.Beast for these tests while the runtime module is not present.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
