// The document tree and its services: the public header of ast/.
#pragma once

#include "ast/debug.hpp"
#include "ast/json.hpp"
#include "ast/json_scan.hpp"
#include "ast/labels.hpp"
#include "ast/result.hpp"
#include "ast/math.hpp"
#include "ast/tree.hpp"
