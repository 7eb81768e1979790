// The stub has no console: the library's own handler for an exception that
// nothing catches would print the exception's name to a standard error that
// no one reads, and it brings a name demangler of some 46 KB into the file.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
