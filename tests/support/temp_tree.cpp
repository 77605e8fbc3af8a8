#include "tests/support/temp_tree.h"
