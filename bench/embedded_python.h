#pragma once
// Python embedded in a benchmark's own process, the peer its rows run beside ours in one
// interleaved loop: the interpreter is started once, at the first call, with one globals
// dictionary holding the builtins and whatever `prelude` (statements) defines; later calls
// return the same dictionary and ignore their prelude.
//
//   PyObject* globals = bench::PythonGlobals("import html\n");
//   PyObject* code = Py_CompileString("html.escape(t)", "<row>", Py_eval_input);

#include <Python.h>

namespace bench {

inline PyObject* PythonGlobals(const char* prelude = "") {
  static PyObject* globals = [prelude] {
    Py_InitializeEx(0);
    PyObject* g = PyDict_New();
    PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
    PyObject* done = PyRun_String(prelude, Py_file_input, g, g);
    if (done == nullptr)
      PyErr_Clear();  // a row then fails on the names it lacks, and says so
    Py_XDECREF(done);
    return g;
  }();
  return globals;
}

}  // namespace bench
