#include "index.h"

int main(int, char**) { return idx::run(); }
