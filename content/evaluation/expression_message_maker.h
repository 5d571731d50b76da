#pragma once
// ExpressionMessageMaker: the sentence shown to users, and written to logs, for the
// exception that ended a relevance evaluation.
//
// Every error of the relevance language has one fixed sentence ("Singular expression
// refers to nonexistent object.", "The operator "frobnicate" is not defined.", ...); errors
// that carry data put it into theirs (the operator's name, the tuple index, the kept text
// of a user-defined error). An exception the language does not know is described by its
// own what() text, so nothing is ever lost from the log.
//
// Threads: a pure function of the exception; any thread.
//
// Example:
//   try { First_Value_Of_Inspector_Expression(e); }
//   catch (const std::exception& error) { Log(ExpressionMessageMaker::Message(error)); }

#include <exception>
#include <string>

class ExpressionMessageMaker {
 public:
  static std::string Message(const std::exception& error);
};
