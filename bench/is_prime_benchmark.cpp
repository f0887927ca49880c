// is_prime against the ways primality is usually decided, on the same inputs in one run, the
// whole program with its costliest and a cheap number, and the 32-bit x86 build beside this one.
// Prints ns per call and the ratios the targets are stated in, each beside its target and whether
// it is met; the exit status is 1 only if something could not be measured. The ratios are of the
// times less that of an empty function called in the same loop: about 2 ns of looping and calling
// that belong to no test, and would otherwise swamp the quick answers.
#include "exercises.h"

#include <benchmark/benchmark.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test is a call to a function out of line, as is_prime and FLINT's are, so that the cost
// of an empty call is the same part of each time.

// The search the program was first written with: every candidate from u - 1 down to 2.
[[gnu::noinline]] std::int32_t descending_trial_division(std::uint32_t u)
{
    if (u == 1)
        return 0;
    for (std::uint32_t candidate = u - 1; candidate >= 2; --candidate)
        if (u % candidate == 0)
            return 0;
    return 1;
}

// What most people would write: 2, then the odd numbers up to the square root.
[[gnu::noinline]] std::int32_t square_root_trial_division(std::uint32_t u)
{
    if (u < 2)
        return 0;
    if (u % 2 == 0)
        return u == 2 ? 1 : 0;
    for (std::uint64_t d = 3; d * d <= u; d += 2)
        if (u % d == 0)
            return 0;
    return 1;
}

std::int32_t ours(std::uint32_t u)
{
    return is_prime(static_cast<std::int32_t>(u));
}

// What a call costs in the benchmark loop.
[[gnu::noinline]] std::int32_t empty_call(std::uint32_t u)
{
    return static_cast<std::int32_t>(u);
}

std::int32_t flint(std::uint32_t u)
{
    return n_is_prime(u);
}

struct input {
    std::string name;
    std::vector<std::uint32_t> values;  // cycled through, one per call
    bool descending_finishes;           // the descending search ends in well under a second
    bool targeted;                      // the speed targets are stated for this input
};

std::vector<input> inputs()
{
    std::vector<input> all = {
        {"4294967291", {4294967291u}, false, true},  // the largest 32-bit prime
        {"2147483647", {2147483647u}, false, true},
        {"3215031751", {3215031751u}, false, true},  // strong pseudoprime to bases 2, 3, 5, 7
        {"4294901761", {4294901761u}, false, true},  // strong pseudoprime to base 2
        {"4293001441", {4293001441u}, false, true},  // 65521^2
        {"4294967295", {4294967295u}, false, true},
        {"99991", {99991u}, true, false},  // primes where the descending search is bearable
        {"999983", {999983u}, true, false},
    };
    std::mt19937 generator(20261222);
    input random = {"random", {}, false, true};
    for (int i = 0; i < 4096; ++i)
        random.values.push_back(static_cast<std::uint32_t>(generator()));
    all.push_back(random);
    return all;
}

// The test is a template argument, so each is called directly, as a program would call it,
// not through a pointer.
template <std::int32_t (*test)(std::uint32_t)>
void run_test(benchmark::State &state, const input &in)
{
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test(in.values[next]));
        next = next + 1 == in.values.size() ? 0 : next + 1;
    }
}

struct method {
    const char *name;
    void (*run)(benchmark::State &, const input &);
    bool descending;  // takes seconds on large primes
};

const method METHODS[] = {
    {"is_prime", run_test<ours>, false},
    {"flint_n_is_prime", run_test<flint>, false},
    {"empty_call", run_test<empty_call>, false},
    {"square_root_trial_division", run_test<square_root_trial_division>, false},
    {"descending_trial_division", run_test<descending_trial_division>, true},
};

// Runs a program once, detached from any terminal, with ciao and the number on standard input.
void run_program(benchmark::State &state, const char *path, const char *number)
{
    std::string input = std::string("ciao\n") + number + "\n";
    for (auto _ : state) {
        int to_program[2];
        if (pipe(to_program) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            dup2(to_program[0], 0);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(to_program[0]);
            close(to_program[1]);
            execl(path, path, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(to_program[0]);
        if (write(to_program[1], input.data(), input.size()) < 0)
            state.SkipWithError("write failed");
        close(to_program[1]);
        waitpid(pid, nullptr, 0);
    }
}

// The standard output of a program run with the arguments given, detached from any terminal, or
// nothing if it fails.
std::string output_of(std::vector<std::string> command)
{
    int from_program[2];
    if (pipe(from_program) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(from_program[1], 1);
        close(from_program[0]);
        close(from_program[1]);
        std::vector<char *> arguments;
        for (std::string &argument : command)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    close(from_program[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(from_program[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(from_program[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "";
}

// The targets, each a ratio of times less the empty call's. On each input with a target, is_prime
// at most FLINT_TARGET times FLINT's time.
constexpr double FLINT_TARGET = 1.0 / 3;
// The hard inputs the 32-bit x86 build is timed on, the first with a target: at most
// I686_TARGET times the x86-64 time.
const char *const WORD_SIZE_INPUTS[] = {"4294967291", "2147483647", "4294901761"};
constexpr double I686_TARGET = 1.5;
// A piped run of the whole program with -5, against /bin/true started the same way.
constexpr double WHOLE_RUN_TARGET = 1.2;
constexpr int TIMING_RUNS = 5;

// Runs the timing program at path on WORD_SIZE_INPUTS and keeps in fastest the least ns per call
// seen for each input, and for "empty", the empty call.
void keep_fastest_timings(const char *path, std::map<std::string, double> &fastest)
{
    std::vector<std::string> command = {path};
    command.insert(command.end(), std::begin(WORD_SIZE_INPUTS), std::end(WORD_SIZE_INPUTS));
    std::istringstream lines(output_of(command));
    std::string name;
    for (double ns; lines >> name >> ns;)
        if (fastest.count(name) == 0 || ns < fastest[name])
            fastest[name] = ns;
}

// The fastest of the repetitions: on a shared machine, other load only ever adds time.
double fastest(const std::vector<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

// A time less the empty call's, no test's. Where a test costs no more than the call, noise can put
// its time below the call's: that counts as 0.
double net(double nanoseconds, double empty)
{
    return std::max(nanoseconds - empty, 0.0);
}

// The ratio of two times less the empty call's, or none where the second is within the noise.
std::optional<double> net_ratio(double numerator, double denominator, double empty)
{
    if (net(denominator, empty) == 0)
        return std::nullopt;
    return net(numerator, empty) / net(denominator, empty);
}

// A figure right-aligned in a column of the width given, or a dash where there is none.
std::string column(std::optional<double> figure, int width, int precision)
{
    char text[32];
    if (figure)
        std::snprintf(text, sizeof text, "%*.*f", width, precision, *figure);
    else
        std::snprintf(text, sizeof text, "%*s", width, "-");
    return text;
}

// How many targets were met and missed.
struct tally {
    int met = 0, missed = 0;
};

// The target of a figure and whether it is met, "<= 0.33: met", counted in targets.
std::string judge(tally &targets, std::optional<double> figure, double target)
{
    const char *verdict = "unknown";
    if (figure) {
        bool met = *figure <= target;
        ++(met ? targets.met : targets.missed);
        verdict = met ? "met" : "missed";
    }
    char text[32];
    std::snprintf(text, sizeof text, "<= %.2f: %s", target, verdict);
    return text;
}

// Keeps each benchmark's fastest time per call, by name, beside the usual console table.
struct recording_reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "fastest")
                nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

constexpr int REPETITIONS = 5;

int main(int argc, char **argv)
{
    const std::vector<input> all_inputs = inputs();
    for (const input &in : all_inputs)
        for (const method &m : METHODS)
            if (!m.descending || in.descending_finishes)
                benchmark::RegisterBenchmark((std::string(m.name) + "/" + in.name).c_str(), m.run, in)
                    ->MinWarmUpTime(0.1)  // lets the clock speed settle first
                    ->Repetitions(REPETITIONS)
                    ->ComputeStatistics("fastest", fastest)
                    ->ReportAggregatesOnly();
    // /bin/true, started the same way, is the floor that process start-up sets.
    const struct {
        const char *name, *path, *number;
    } whole_runs[] = {{"4", ESERCIZIO_PATH, "4"},
                      {"-5", ESERCIZIO_PATH, "-5"},
                      {"static-5", STATIC_PATH, "-5"},
                      {"true", "/bin/true", "-5"}};
    for (const auto &run : whole_runs)
        benchmark::RegisterBenchmark(
            (std::string("whole_program/") + run.name).c_str(), run_program, run.path, run.number)
            ->Repetitions(REPETITIONS)
            ->ComputeStatistics("fastest", fastest)
            ->ReportAggregatesOnly()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ns = [&](const char *method_name, const std::string &input_name) {
        return reporter.nanoseconds[std::string(method_name) + "/" + input_name];
    };
    bool measured = true;
    tally targets;
    std::printf("\nis_prime's time beside the others', each less the empty call's\n");
    std::printf("%-12s %9s %9s %10s %13s %8s %10s %10s %11s %s\n",
                "input",
                "ours ns",
                "FLINT ns",
                "sqrt ns",
                "descending ns",
                "empty ns",
                "ours/FLINT",
                "ours/sqrt",
                "ours/desc.",
                "target");
    for (const input &in : all_inputs) {
        double empty = ns("empty_call", in.name);
        double mine = ns("is_prime", in.name), theirs = ns("flint_n_is_prime", in.name);
        double root = ns("square_root_trial_division", in.name);
        std::optional<double> descending;
        if (in.descending_finishes)
            descending = ns("descending_trial_division", in.name);
        if (empty == 0 || mine == 0 || theirs == 0 || root == 0 || (descending && *descending == 0)) {
            std::printf("%-12s no measurement\n", in.name.c_str());
            measured = false;
            continue;
        }
        std::optional<double> to_flint = net_ratio(mine, theirs, empty);
        std::optional<double> to_descending;
        if (descending)
            to_descending = net_ratio(mine, *descending, empty);
        std::printf("%-12s %9.1f %9.1f %10.1f %s %8.1f %s %s %s %s\n",
                    in.name.c_str(),
                    mine,
                    theirs,
                    root,
                    column(descending, 13, 1).c_str(),
                    empty,
                    column(to_flint, 10, 2).c_str(),
                    column(net_ratio(mine, root, empty), 10, 5).c_str(),
                    column(to_descending, 11, 7).c_str(),
                    in.targeted ? judge(targets, to_flint, FLINT_TARGET).c_str() : "none");
    }

    // The whole program's times are kept in milliseconds, the unit it is measured in.
    double four_ms = ns("whole_program", "4"), minus_five_ms = ns("whole_program", "-5");
    double true_ms = ns("whole_program", "true"), static_ms = ns("whole_program", "static-5");
    if (four_ms == 0 || minus_five_ms == 0 || true_ms == 0 || static_ms == 0) {
        std::printf("\nwhole program: no measurement\n");
        measured = false;
    } else {
        double to_true = minus_five_ms / true_ms;
        std::printf("\nwhole program, piped input: 4 takes %.2f ms, -5 %.2f ms, /bin/true %.2f ms; "
                    "-5/true %.2f, target %s\n",
                    four_ms,
                    minus_five_ms,
                    true_ms,
                    to_true,
                    judge(targets, to_true, WHOLE_RUN_TARGET).c_str());
        // The archives' program, linked statically, has no dynamic loader to start.
        double static_to_true = static_ms / true_ms;
        std::printf("linked statically, as in the archives: -5 takes %.2f ms; static/true %.2f, target %s\n",
                    static_ms,
                    static_to_true,
                    judge(targets, static_to_true, WHOLE_RUN_TARGET).c_str());
    }

    // The same timing loop built for this machine and for 32-bit x86, run here by turns, so that
    // a spell of other load on the machine falls on both alike.
    std::map<std::string, double> native, i686;
    for (int run = 0; run < TIMING_RUNS; ++run) {
        keep_fastest_timings(TIMING_PATH, native);
        keep_fastest_timings(I686_TIMING_PATH, i686);
    }
    std::printf("\nthe i686 build beside this one, each less its empty call's time\n");
    std::printf("%-12s %10s %10s %11s %s\n", "input", "x86-64 ns", "i686 ns", "i686/x86-64", "target");
    for (const std::string name : WORD_SIZE_INPUTS) {
        if (native.count(name) == 0 || i686.count(name) == 0 || native.count("empty") == 0 ||
            i686.count("empty") == 0) {
            std::printf("%-12s no measurement on both builds\n", name.c_str());
            measured = false;
            continue;
        }
        std::optional<double> ratio;
        if (net(native[name], native["empty"]) > 0)
            ratio = net(i686[name], i686["empty"]) / net(native[name], native["empty"]);
        std::printf("%-12s %10.1f %10.1f %s %s\n",
                    name.c_str(),
                    native[name],
                    i686[name],
                    column(ratio, 11, 2).c_str(),
                    name == WORD_SIZE_INPUTS[0] ? judge(targets, ratio, I686_TARGET).c_str() : "none");
    }
    std::printf("empty call: x86-64 %.2f ns, i686 %.2f ns\n", native["empty"], i686["empty"]);

    std::printf("\ntargets: %d met, %d missed%s\n",
                targets.met,
                targets.missed,
                targets.missed != 0 ? " (other load on the machine adds time: see bench/README.md)" : "");
    return measured ? 0 : 1;
}
