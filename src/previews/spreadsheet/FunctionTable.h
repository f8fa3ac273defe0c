#pragma once

namespace tarnwick::spreadsheet {

struct BuiltinFunction {
  const char *name;
  int argCount; // -1: taken from the token
};

constexpr int kFunctionCount = 357;
constexpr int kAddInFunction = 255;

// The built-in function of a formula token, or nullptr when the index names none.
const BuiltinFunction *FunctionAt(int index);

} // namespace tarnwick::spreadsheet
