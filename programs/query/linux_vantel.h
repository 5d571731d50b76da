#pragma once

// LinuxVANTEL: one run of the console query tool `vantel`, as read from its command line,
// and the three modes that run it.
//
//   ParseVantelArguments  reads the arguments after the program name: "-t", "-showtypes",
//                         "-qc", "-o" name (only when a name follows; a later "-o"
//                         replaces an earlier one) and "-help" are options, matched exactly;
//                         every other argument, any other "-word" too, is an input file
//   Evaluate(context)     interactive mode: "Q: " prompts, one expression per typed line
//                         from standard input; the time of each answer is always shown;
//                         with an InterruptibleEvalContext, Ctrl+C ends the question being
//                         evaluated (an "E: " line) and Ctrl+C at the prompt the program
//   Evaluate(argc, argv, context)
//                         input-file mode: the question files in command-line order; only
//                         their "Q:" and "x-relevant-when:" lines are evaluated, the other
//                         lines are copied to the output
//   EvaluateAsCoprocess   the agent's real-time query co-process over standard input and
//                         output (defined with the co-process code)
//
// Output: standard output, or the file named with "-o" (truncated); when that file cannot be
// opened, standard output.
//
// Failures: an input file that cannot be opened or read is reported on standard error as
// "name: reason" and skipped; an input that cannot be sought (a pipe, a terminal) is read
// whole; an invalid expression, a character the content encoding cannot hold and an
// evaluation failure are "E: " answers. None of them ends a mode or changes the exit status.
// Answers that cannot be written (a full disk, a closed standard output) end the mode and the
// question being evaluated (with an InterruptibleEvalContext), and the mode says so on
// standard error and returns false: the program then ends with status 1.
//
// Threads: the tool's one thread. The evaluation context is borrowed and must already be
// installed as the thread's context (SetEvalContext).
//
// Example:
//   VantelArguments args = ParseVantelArguments(argc, argv);
//   LinuxVANTEL run(args.run);
//   EvalContext context(nullptr);
//   SetEvalContext(context, true);
//   if (run.inputFiles.empty())
//     run.Evaluate(&context);
//   else
//     run.Evaluate(argc, argv, &context);

#include <string>
#include <vector>

namespace orv::evaluation {
class EvalContext;
}  // namespace orv::evaluation

namespace orv::vantel {

class VANTELEvalContext;

class LinuxVANTEL {
 public:
  // Input files (UTF-8), in command-line order; empty selects interactive mode.
  std::vector<std::string> inputFiles;
  // "-showtypes": an "I: " line with the result type follows each answer.
  bool showTypes = false;
  // "-t": input-file mode shows each answer's evaluation time.
  bool showTime = false;
  // The "-o" file (UTF-8); empty means standard output.
  std::string outputFile;

  // Interactive mode. False when answers could not be written (said on standard error).
  bool Evaluate(evaluation::EvalContext* context);
  // Input-file mode (argc and argv are not used: the files come from inputFiles); returns at
  // once without input files. False as interactive mode.
  bool Evaluate(int argc, char** argv, evaluation::EvalContext* context);
  // Co-process mode: serves requests from standard input until the channel ends.
  void EvaluateAsCoprocess(VANTELEvalContext* context);
};

// What the command line asks for.
struct VantelArguments {
  LinuxVANTEL run;
  bool coprocess = false;  // "-qc"
  bool help = false;       // "-help": print the usage text and end with status 1
};

// Reads argv[1] .. argv[argc - 1]; "-help" stops the reading at once. The names keep the
// bytes given (local 8-bit text); TranscodeArgumentNames makes them UTF-8 once the text
// encodings are set up.
VantelArguments ParseVantelArguments(int argc, char** argv);

// Converts the input-file and output-file names from the local 8-bit encoding to UTF-8;
// a name that does not convert is kept as given.
void TranscodeArgumentNames(LinuxVANTEL& run);

// The four lines of the usage text, each ended by a line feed ("-qc" is not among them).
const char* VantelUsageText();

}  // namespace orv::vantel
