#include "markdown/chars.hpp"
