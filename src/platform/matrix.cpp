#include "platform/matrix.h"

const Matrix34 Matrix34Identity{};

// The remaining operations are implemented in matrix_ops.cpp.
