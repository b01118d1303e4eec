// The document tree and its services: the public header of ast/.
#pragma once

#include "ast/result.hpp"
#include "ast/tree.hpp"
