// placeholder: filled in with its feature
#include <gtest/gtest.h>
