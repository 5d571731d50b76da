// Thirty typical expressions over the calendar and clock types (dates, times of day, zoned
// times, time ranges, months of years, formats), each parsed once and evaluated again and
// again through the plain-function interface, in ns per evaluation of the expression's own
// value; against each, the same computation in Python 3's datetime, embedded in this
// process and run in alternate batches with ours, the row stating the median of the
// per-round ratios (goal: at most 0.6; without Python's embedding library, ours alone).
// Every row's answer (the expression cast to string) must be Python's (str of its value),
// or the row reports an error.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#if ORV_BENCH_PEERS
#include "bench/embedded_python.h"
#endif

#include "bench/interleaved.h"

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct Row {
  const char* name;
  const char* relevance;
  const char* python;  // an expression over D, T, DT, U, Z, F, P (see kPrelude)
};

#define UT(text) "universal time \"1 Jan 2020 " text "\""
#define PT(text) "P('1 Jan 2020 " text "')"

const Row kRows[] = {
    {"date_plus_months", "(january 31 of 2020 + 2 * month) as string",
     "D(2020, 1, 31).replace(month=3).strftime(F)"},
    {"date_difference", "(march 1 of 2020 - february 28 of 2020) / day",
     "(D(2020, 3, 1) - D(2020, 2, 28)).days"},
    {"day_of_week", "day_of_week of january 1 of 1970 as string", "D(1970, 1, 1).strftime('%A')"},
    {"date_plus_hours", "(december 31 of 1999 + 36 * hour) as string",
     "(D(1999, 12, 31) + T(hours=36)).strftime(F)"},
    {"date_from_text", "\"15 Jan 2020\" as date as string",
     "DT.strptime('15 Jan 2020', '%d %b %Y').strftime(F)"},
    {"time_of_day_plus", "(time_of_day \"7:05\" + 90 * minute) as string",
     "(DT.combine(D(2000, 1, 1), DT.strptime('7:05', '%H:%M').time()) + "
     "T(minutes=90)).strftime('%H:%M:%S')"},
    {"midnight_minus", "(midnight - second) as string",
     "(DT(2000, 1, 1) - T(seconds=1)).strftime('%H:%M:%S')"},
    {"time_of_day_distance", "(time_of_day \"01:00\" - time_of_day \"23:00\") / minute",
     "((DT(2000, 1, 1, 1) - DT(2000, 1, 1, 23)) % T(days=1)) // T(minutes=1)"},
    {"zoned_to_universal", "(zoned time_of_day \"10:00 +0100\" & universal time zone) as string",
     "DT.strptime('10:00 +0100', '%H:%M %z').astimezone(U).strftime('%H:%M:%S %z')"},
    {"zoned_equal", "zoned time_of_day \"23:30 +0000\" = zoned time_of_day \"00:30 +0100\"",
     "(DT(2000, 1, 1, 23, 30, tzinfo=U) - DT(2000, 1, 1, 0, 30, tzinfo=Z(1))) % T(days=1) == "
     "T(0)"},
    {"first_monday", "(first monday of june of 2020) as string",
     "next(D(2020, 6, d) for d in range(1, 8) if D(2020, 6, d).weekday() == 0).strftime(F)"},
    {"leap_year", "leap of year 2024", "calendar.isleap(2024)"},
    {"month_length", "length of february of 2024 / day", "calendar.monthrange(2024, 2)[1]"},
    {"months_between", "(march of 2021 - january of 2020) / month",
     "(lambda a, b: (a.year - b.year) * 12 + a.month - b.month)(D(2021, 3, 1), D(2020, 1, 1))"},
    {"day_of_year_join", "(day_of_year of march 5 of 2020 & year 2023) as string",
     "D(2020, 3, 5).replace(year=2023).strftime(F)"},
    {"universal_date", "(" UT("23:30:00") " as universal date) as string",
     PT("23:30:00") ".date().strftime(F)"},
    {"date_in_zone", "(date (time zone \"+0100\") of " UT("23:30:00") ") as string",
     PT("23:30:00") ".astimezone(Z(1)).strftime(F)"},
    {"range_length", "length of (" UT("01:00:00") " & " UT("05:30:00") ") / minute",
     "(" PT("05:30:00") " - " PT("01:00:00") ") // T(minutes=1)"},
    {"range_contains", "(" UT("01:00:00") " & " UT("05:00:00") ") contains " UT("03:00:00"),
     PT("01:00:00") " <= " PT("03:00:00") " <= " PT("05:00:00")},
    {"latest_date",
     "(maximum of (january 2 of 2020; march 1 of 2019; december 31 of 2020)) as "
     "string",
     "max(D(2020, 1, 2), D(2019, 3, 1), D(2020, 12, 31)).strftime(F)"},
    {"unique_dates",
     "number of unique values of (january 2 of 2020; january 1 of 2020; "
     "january 2 of 2020)",
     "len({D(2020, 1, 2), D(2020, 1, 1), D(2020, 1, 2)})"},
    {"days_since_2000", "(current date - january 1 of 2000) / day > 9000",
     "(D.today() - D(2000, 1, 1)).days > 9000"},
    {"format_date_time",
     "(format \"{0} at {1}\" + january 15 of 2020 + time_of_day \"7:05\") as string",
     "'{0} at {1}'.format(D(2020, 1, 15).strftime(F), DT.strptime('7:05', "
     "'%H:%M').strftime('%H:%M:%S'))"},
    {"hour_in_zone", "hour_of_day of time (time zone \"+0530\") of " UT("20:00:00"),
     PT("20:00:00") ".astimezone(Z(5.5)).hour"},
    {"month_step_across_year", "(december 15 of 2020 + month) as string",
     "(lambda d: d.replace(year=d.year + d.month // 12, month=d.month % 12 + 1))(D(2020, 12, "
     "15)).strftime(F)"},
    {"date_minus_days", "(february 29 of 2024 - 366 * day) as string",
     "(D(2024, 2, 29) - T(days=366)).strftime(F)"},
    {"wrap_to_midnight", "(time_of_day \"23:59:59\" + second) = midnight",
     "(DT.combine(D(2000, 1, 1), DT.strptime('23:59:59', '%H:%M:%S').time()) + "
     "T(seconds=1)).time() == DT.min.time()"},
    {"two_digit_minute", "two digit minute of time_of_day \"5:07:09\"",
     "'%02d' % DT.strptime('5:07:09', '%H:%M:%S').minute"},
    {"calendar_span", "(december 31 of 9999 - january 1 of 1) / day",
     "(D(9999, 12, 31) - D(1, 1, 1)).days"},
    {"range_intersection",
     "((" UT("01:00:00") " & (3 * hour)) * (" UT("02:00:00") " & (5 * hour))) = (" UT(
         "02:00:00") " & " UT("04:00:00") ")",
     "(max(" PT("01:00:00") ", " PT("02:00:00") "), min(" PT("01:00:00") " + T(hours=3), " PT(
         "02:00:00") " + T(hours=5))) == (" PT("02:00:00") ", " PT("04:00:00") ")"},
};

constexpr const char* kPrelude =
    "import calendar, datetime\n"
    "D = datetime.date; T = datetime.timedelta; DT = datetime.datetime\n"
    "U = datetime.timezone.utc; F = '%a, %d %b %Y'\n"
    "def Z(hours): return datetime.timezone(T(hours=hours))\n"
    "def P(text): return DT.strptime(text, '%d %b %Y %H:%M:%S').replace(tzinfo=U)\n";

#if ORV_BENCH_PEERS

// The value of compiled code, or null (the error cleared).
PyObject* EvalPython(PyObject* code) {
  PyObject* globals = bench::PythonGlobals(kPrelude);
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  if (result == nullptr)
    PyErr_Clear();
  return result;
}

// str() of the value, as Python prints it; "<error>" when it failed.
std::string PythonAnswer(PyObject* code) {
  PyObject* result = EvalPython(code);
  PyObject* text = result != nullptr ? PyObject_Str(result) : nullptr;
  const char* bytes = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
  std::string answer = bytes != nullptr ? bytes : "<error>";
  PyErr_Clear();
  Py_XDECREF(text);
  Py_XDECREF(result);
  return answer;
}
#endif

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Context : InspectorContext {};

std::string FirstString(InspectorExpression* e) {
  const void* v = First_Value_Of_Inspector_Expression(e);
  if (v == nullptr)
    return "<none>";
  const inspector_string& s = *static_cast<const inspector_string*>(v);
  return std::string(reinterpret_cast<const char*>(s.Begin()),
                     static_cast<std::size_t>(s.End() - s.Begin()));
}

InspectorExpression* Parsed(const InspectorContext* context, const std::string& text) {
  InspectorExpression* e = Create_New_Inspector_Expression(context);
  try {
    auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
    End_Text_Of_Inspector_Expression(e);
  } catch (...) {
    Delete_Inspector_Expression(e);
    throw;
  }
  return e;
}

// The answer is read from the expression cast to string; the timing is of the expression's
// own value, as Python's is of the value its expression computes. With the peer, both run in
// alternate batches of 200 evaluations (the first of a round alternating) and the row states
// the median of the per-round ratios, ours over Python's (goal: at most 0.6).
void EvaluateRow(benchmark::State& state, std::size_t index) {
  InstallGuardExpressionEngine();
  Context context;
  const std::string text = kRows[index].relevance;
  std::string answer;
  InspectorExpression* shown = nullptr;
  try {
    shown = Parsed(&context, text);
    Coerce_Inspector_Expression(shown, "string", "string");
    answer = FirstString(shown);
  } catch (const std::exception& error) {
    if (shown != nullptr)
      Delete_Inspector_Expression(shown);
    state.SkipWithError((std::string("evaluation failed: ") + error.what()).c_str());
    return;
  }
  Delete_Inspector_Expression(shown);
  InspectorExpression* e = Parsed(&context, text);
#if ORV_BENCH_PEERS
  bench::PythonGlobals(kPrelude);  // the interpreter first
  PyObject* code = Py_CompileString(kRows[index].python, "<row>", Py_eval_input);
  const std::string python = code != nullptr ? PythonAnswer(code) : "<error>";
  if (python != answer) {
    PyErr_Clear();
    state.SkipWithError(("answer " + answer + ", python " + python).c_str());
  } else {
    constexpr int kBatch = 200;
    const bench::Pair pair = bench::Interleave(
        state, "python",
        [e] {
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < kBatch; ++i)
            if (First_Value_Of_Inspector_Expression(e) == nullptr)
              return -1.0;
          return SecondsSince(start);
        },
        [code] {
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < kBatch; ++i) {
            PyObject* value = EvalPython(code);
            if (value == nullptr)
              return -1.0;
            Py_DECREF(value);
          }
          return SecondsSince(start);
        });
    if (!pair.failed)
      bench::PrintGoal(
          (std::string("calendar ") + kRows[index].name + ", relevance over Python's datetime")
              .c_str(),
          pair.ratio, 0.6);
  }
  Py_XDECREF(code);
#else
  for (auto _ : state)
    benchmark::DoNotOptimize(First_Value_Of_Inspector_Expression(e));
#endif
  Delete_Inspector_Expression(e);
}

const bool registered = [] {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    benchmark::RegisterBenchmark((std::string("Calendar/") + kRows[i].name).c_str(),
                                 [i](benchmark::State& state) { EvaluateRow(state, i); })
#if ORV_BENCH_PEERS
        ->Iterations(31)
        ->UseManualTime()
#endif
        ;
  return true;
}();

}  // namespace
