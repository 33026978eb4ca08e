// The latency benchmark's printout.
#include "printout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/cycle_wait.h"

namespace latency_bench {
namespace {

using R = const library_round&;
using S = const floor_set&;

// A share of one core; a negative share stands for one not known.
std::string percent(double value) { return value < 0 ? std::string("not known") : fmt("%.2f %%", value); }

// `format` must take exactly one double. A figure that is not known prints as "-", so its min,
// median and max are never shown as numbers.
std::string cell(const three& t, double value, const char* format) {
    return t.known ? fmt(format, value) : std::string("-");
}

// A target on one figure, judged on every round: its worst round must meet
// it, so a bound is checked against the greatest (or least) of the rounds.
struct target {
    // The kind says which bound counts: at_most leaves `low` unused, at_least leaves `high`
    // unused, and none gives no verdict at all.
    enum kind_t { none, at_most, at_least, between } kind = none;
    double low = 0, high = 0;
    const char* unit = "";
};

target at_most(double high, const char* unit = "") { return {target::at_most, 0, high, unit}; }
target at_least(double low, const char* unit = "") { return {target::at_least, low, 0, unit}; }
target between(double low, double high) { return {target::between, low, high, ""}; }

// Gives the target's wording and its verdict, or an empty string when there is no target. With
// at_least(0.97), rounds of 0.95, 1.00 and 1.01 are "missed" although their median passes.
std::string judged(const three& t, const target& goal) {
    if (goal.kind == target::none) return {};
    std::string text;
    switch (goal.kind) {
    case target::at_most: text = fmt("target <= %g%s", goal.high, goal.unit); break;
    case target::at_least: text = fmt("target >= %g%s", goal.low, goal.unit); break;
    case target::between: text = fmt("target %g to %g", goal.low, goal.high); break;
    case target::none: break;
    }
    text += ", every round: ";
    if (!t.known) return text + "not known";
    // The bound a kind does not use is skipped, since it holds 0 and would otherwise fail, for
    // instance, every at_least figure above 0.
    const bool low_ok = goal.kind == target::at_most || t.min >= goal.low;
    const bool high_ok = goal.kind == target::at_least || t.max <= goal.high;
    return text + (low_ok && high_ok ? "met" : "missed");
}

// One figure of the library's rounds: min, median, max, then what it is
// compared with and its target, if any.
void print_figure(const char* name, const three& t, const char* format, const std::string& compared = {},
                  const target& goal = {}) {
    // Empty without a target; the "; " below is printed only when there is text on both sides of
    // it.
    const std::string verdict = judged(t, goal);
    std::printf("  %-38s %10s %10s %10s   %s%s%s\n", name, cell(t, t.min, format).c_str(),
                cell(t, t.median, format).c_str(), cell(t, t.max, format).c_str(), compared.c_str(),
                compared.empty() || verdict.empty() ? "" : "; ", verdict.c_str());
}

// A ratio of two medians.
std::string ratio(const three& library, const three& floor) {
    // Medians of 1.050 and 1.000 give "1.05". An unknown side, or a floor of 0 to divide by, gives
    // "-".
    return library.known && floor.known && floor.median > 0 ? fmt("%.2f", library.median / floor.median) : "-";
}

// The floor table: for each floor, its runs' min, median and max of each figure.
void print_floor(const char* name, const std::vector<loop_figures>& runs, const std::string& compared,
                 bool periodic = true) {
    // One run that failed is enough to drop the whole floor's figures, since a min, median and max
    // over fewer runs would not compare with the other floors'. The note of the last failed run is
    // printed instead.
    const bool all_ran = std::all_of(runs.begin(), runs.end(), [](const loop_figures& f) { return f.ran; });
    if (!all_ran) {
        std::string note;
        for (const loop_figures& f : runs)
            if (!f.ran) note = f.note;
        std::printf("  %-44s %s\n", name, note.c_str());
        return;
    }
    using F = const loop_figures&;
    // Each column gets its own min, median and max over the runs, so a printed row is not one run:
    // the "min" row can pair the p50 of one run with the CPU share of another.
    const three p50 = three_over(runs, [](F f) { return f.ms.p50; });
    const three mean = three_over(runs, [](F f) { return f.ms.mean; });
    // The rate follows from the mean turn: 1.25 ms gives 800 per second. Its smallest value
    // therefore belongs to the run with the longest mean.
    const three rate = three_over(runs, [](F f) { return f.ms.mean > 0 ? 1000.0 / f.ms.mean : 0; });
    const three p99 = three_over(runs, [](F f) { return f.ms.p99; });
    const three max = three_over(runs, [](F f) { return f.ms.max; });
    const three over = three_over(runs, [](F f) { return f.over_2ms; });
    const three cpu = three_over(runs, [](F f) { return f.cpu_percent; });
    const three server = three_over(runs, [](F f) { return f.server_percent; });
    const char* stat_names[] = {"min", "median", "max"};
    for (int i = 0; i < 3; ++i) {
        // Maps the row number to the statistic, in the order of stat_names.
        auto pick = [&](const three& t) { return i == 0 ? t.min : i == 1 ? t.median : t.max; };
        auto cpu_cell = [&](const three& t) { return t.known ? fmt("%.2f %%", pick(t)) : std::string("not known"); };
        // The turns of a wake floor are latencies, not periods, so a rate made from them would
        // mean nothing.
        const std::string rate_cell = periodic ? fmt("%.1f", pick(rate)) : std::string("-");
        std::printf("  %-44s %-6s %7.3f %7.3f %7s %7.3f %7.3f %5.1f %10s %10s   %s\n", i == 0 ? name : "",
                    stat_names[i], pick(p50), pick(mean), rate_cell.c_str(), pick(p99), pick(max), pick(over),
                    cpu_cell(cpu).c_str(), cpu_cell(server).c_str(), i == 0 ? compared.c_str() : "");
    }
    // A note can stand beside good figures too, such as the wait the library chose. When the runs
    // all carry the same note it is printed once.
    std::string note;
    for (const loop_figures& f : runs)
        if (!f.note.empty() && f.note != note) note += (note.empty() ? "" : "; ") + f.note;
    if (!note.empty()) std::printf("  %-44s (%s)\n", "", note.c_str());
}

// The figures that the printout and the summary share, over the rounds and
// over the floor sets.
struct headline {
    three callbacks_per_s, reference_per_s, rate_ratio, report_rate_ratio, per_report, reports_per_s;
    three server, stand_in_server;
    three staleness_p50, staleness_p99, staleness_max, unseen, unseen_floor;
    three due_p50, due_p99, due_max, never_landed, repeats_per_report, others;
    three slider_cpu, input_cpu, reference_cpu, both, stand_ins, in_all, over_today;
    three sim_reads_cpu;
};

// Gives 0 for an empty whole, so that a round with no reports or no slots yields a number and not
// a division by zero.
double share(std::size_t part, std::size_t whole) {
    return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

// The headline figures of one DLL's rounds (the tree's or the compared
// one's), beside the run's floors.
headline headline_of(const bench_run& run, const std::vector<library_round>& rounds) {
    // The figure is worked out per round first and then spread over the rounds, so the median of
    // p99 is the middle round's p99 and not one over all samples pooled.
    auto over_rounds = [&](auto figure) { return three_over(rounds, figure); };
    auto over_sets = [&](auto figure) { return three_over(run.sets, figure); };
    headline h;
    h.callbacks_per_s = over_rounds([](R r) { return r.callbacks_per_s(); });
    h.reference_per_s = over_rounds([](R r) { return r.reference_per_s(); });
    // Divided round by round, as the two loops ran in the same window; a ratio of the two medians
    // could mix different rounds.
    h.rate_ratio = over_rounds([](R r) { return r.reference_per_s() > 0 ? r.callbacks_per_s() / r.reference_per_s() : 0; });
    // The stream is due at 1000 reports per second, so 985 callbacks per second give 0.985.
    h.report_rate_ratio = over_rounds([](R r) { return r.callbacks_per_s() / 1000.0; });
    h.per_report = over_rounds([](R r) { return share(r.callbacks, r.reports); });
    h.reports_per_s = over_rounds([](R r) { return r.window_s > 0 ? static_cast<double>(r.reports) / r.window_s : 0; });
    h.server = over_rounds([](R r) { return r.server_cpu; });
    // Any of the three loops would do: they run over the same time, and the server's share is read
    // around each.
    h.stand_in_server = over_sets([](S s) { return s.side_by_side[0].server_percent; });
    h.staleness_p50 = over_rounds([](R r) { return r.staleness_ms.p50; });
    h.staleness_p99 = over_rounds([](R r) { return r.staleness_ms.p99; });
    h.staleness_max = over_rounds([](R r) { return r.staleness_ms.max; });
    h.due_p50 = over_rounds([](R r) { return r.due_ms.p50; });
    h.due_p99 = over_rounds([](R r) { return r.due_ms.p99; });
    h.due_max = over_rounds([](R r) { return r.due_ms.max; });
    h.never_landed = over_rounds([](R r) { return 100.0 * share(r.slots_never_landed, r.slots); });
    h.repeats_per_report = over_rounds([](R r) { return share(r.repeat_callbacks, r.reports); });
    h.others = over_rounds([](R r) { return r.others_cpu; });
    h.unseen = over_rounds([](R r) { return 100.0 * share(r.unseen, r.reports); });
    // A callback shows one report at most, so 1000 reports and 950 callbacks leave at least 5 %
    // unseen. With as many callbacks as reports, or more, this bound is 0.
    h.unseen_floor = over_rounds([](R r) { return r.reports > r.callbacks ? 100.0 * (1.0 - share(r.callbacks, r.reports)) : 0.0; });
    h.slider_cpu = over_rounds([](R r) { return r.slider_cpu; });
    h.input_cpu = over_rounds([](R r) { return r.input_cpu; });
    h.reference_cpu = over_rounds([](R r) { return r.reference_cpu; });
    // Both parts must be known: with -1 for one and 3 for the other, the plain sum of 2 would pass
    // for a real share.
    h.both = over_rounds([](R r) { return r.slider_cpu < 0 || r.input_cpu < 0 ? -1 : r.slider_cpu + r.input_cpu; });
    // Index 0 is the Sleep(1) loop and 1 the sim's read loop, as run_floor_set starts them. The
    // third loop is left out, for it stands for the reference and not for a library thread.
    h.stand_ins = over_sets([](S s) {
        const double a = s.side_by_side[0].cpu_percent, b = s.side_by_side[1].cpu_percent;
        return a < 0 || b < 0 ? -1 : a + b;
    });
    h.in_all = over_rounds([](R r) {
        return r.slider_cpu < 0 || r.input_cpu < 0 || r.server_cpu < 0 ? -1 : r.slider_cpu + r.input_cpu + r.server_cpu;
    });
    h.sim_reads_cpu = over_sets([](S s) { return s.sim_reads.cpu_percent; });
    // Today's slider path: a bare Sleep(1) loop in the slider thread's place
    // (beside it, in the same window) and the sim's read loop alone in the
    // input thread's (between the rounds). What the library adds may come
    // out below zero by the noise.
    if (h.sim_reads_cpu.known) {
        // A slider thread at 3.0 % beside a reference of 2.0 %, and an input thread at 5.0 %
        // against a read loop of 4.5 %, give 1.0 + 0.5 = 1.5 %.
        std::vector<double> over_today;
        for (const library_round& r : rounds)
            if (r.slider_cpu >= 0 && r.input_cpu >= 0 && r.reference_cpu >= 0)
                over_today.push_back((r.slider_cpu - r.reference_cpu) + (r.input_cpu - h.sim_reads_cpu.median));
        // Set only when every round gave a value, because the target is judged on every round.
        // three_of_any_sign is needed as a negative value is a real result here, not the mark of
        // an unknown one.
        if (over_today.size() == rounds.size()) h.over_today = three_of_any_sign(over_today);
    }
    return h;
}

// Lists each wait the cycle timer chose once, in the order first seen.
std::string choices_made() {
    std::string choices;
    for (slidebridge::platform::cycle_wait wait : library_wait_choices) {
        const std::string name = slidebridge::platform::cycle_wait_name(wait);
        // Told apart by a search in the text so far, so no wait's name may be contained in
        // another's, or the shorter one can go missing from the list.
        if (choices.find(name) == std::string::npos) choices += (choices.empty() ? "" : ", ") + name;
    }
    return choices;
}

// "This tree's" is said only when other DLLs were measured beside them and the two need telling
// apart.
std::string tree_name(const bench_run& run) {
    return run.compared.empty() ? std::string("the DLLs") : std::string("this tree's DLLs");
}

// Needs at least one round in run.rounds, since the source of the rounds' CPU figures is taken
// from the first.
void print_head(const bench_run& run) {
    std::printf("slidebridge-v%d-x86: slider path, simulated controller in pattern mode at 1000 reports/s, %s\n"
                "  %zu rounds of %.1f s, each in a process of its own; floors of %zu turns before, between and\n"
                "  after them (not in the same moment: only the bare Sleep(1) loop beside the library is)\n",
                run.variant, run.condition.empty() ? "machine as it was" : run.condition.c_str(), run.rounds.size(),
                run.round_seconds, run.floor_turns);
    if (!run.compared.empty())
        std::printf("  and %zu rounds of %s, each beside one of this tree's DLLs' (in turn, the first alternating)\n",
                    run.compared.size(), run.compare_name.c_str());
    std::printf("  the cycle timer of the tree, made by this program for its floor, chose here: %s (each of the %zu)\n",
                choices_made().c_str(), library_wait_choices.size());
    std::printf("  %s; rounds: %s\n\n", run.cpu_source.c_str(), run.rounds[0].cpu_source);
}

// A row of the side-by-side headline: one figure's min, median and max for
// this tree's DLLs and, when measured, for the compared ones.
void print_pair(const char* name, const three& mine, const three* other, const char* format) {
    // `other` is null when no DLLs were compared; the row then ends after the first three columns.
    std::printf("  %-38s %9s %9s %9s", name, cell(mine, mine.min, format).c_str(),
                cell(mine, mine.median, format).c_str(), cell(mine, mine.max, format).c_str());
    if (other != nullptr)
        std::printf("   %9s %9s %9s", cell(*other, other->min, format).c_str(),
                    cell(*other, other->median, format).c_str(), cell(*other, other->max, format).c_str());
    std::printf("\n");
}

// The headline: due -> callback, and what lies beside it, for both DLLs.
void print_headline(const bench_run& run, const headline& h, const headline* c) {
    // `c` holds the compared DLLs' figures, or is null without any; each row hands on the matching
    // member, or null in turn.
    std::printf("  due -> callback: from the moment a frame slot is due at the device to the first callback that\n"
                "  shows its report or a newer one, over every slot due in the window, also those no read took\n");
    // The 29 characters are the three columns of 9 below with their two spaces, so the compared
    // DLLs' title starts above their own columns.
    std::printf("  %-38s %-29s", "", fmt("%s, %zu rounds", tree_name(run).c_str(), run.rounds.size()).c_str());
    if (c != nullptr) std::printf("   %s, %zu rounds", run.compare_name.c_str(), run.compared.size());
    std::printf("\n  %-38s %9s %9s %9s", "over the rounds", "min", "median", "max");
    if (c != nullptr) std::printf("   %9s %9s %9s", "min", "median", "max");
    std::printf("\n");
    print_pair("due -> callback p50 (ms)", h.due_p50, c ? &c->due_p50 : nullptr, "%.3f");
    print_pair("due -> callback p99 (ms)", h.due_p99, c ? &c->due_p99 : nullptr, "%.3f");
    print_pair("due -> callback max (ms)", h.due_max, c ? &c->due_max : nullptr, "%.3f");
    print_pair("slots that never landed (%)", h.never_landed, c ? &c->never_landed : nullptr, "%.2f");
    print_pair("report to callback p99 (ms)", h.staleness_p99, c ? &c->staleness_p99 : nullptr, "%.3f");
    std::printf("  %-38s (from a report's landing in the block; blind to the slots that never landed)\n", "");
    print_pair("reports landed per second", h.reports_per_s, c ? &c->reports_per_s : nullptr, "%.1f");
    print_pair("callbacks per report", h.per_report, c ? &c->per_report : nullptr, "%.3f");
    print_pair("  of which repeat callbacks", h.repeats_per_report, c ? &c->repeats_per_report : nullptr, "%.3f");
    std::printf("  %-38s (a callback that shows the report the one before it showed: the 1 ms timeout's,\n"
                "  %-38s while no new report came)\n", "", "");
    print_pair("other programs on the cores (%)", h.others, c ? &c->others : nullptr, "%.1f");
    std::printf("  %-38s (the cores' busy time less this program's and the wineserver's, of one core)\n\n", "");
}

// The due figure's target for the run's load: idle at most 0.2 ms; busy at
// most half the compared DLLs' p99 (the median of their rounds) in the same
// run. No bound (negative) when there is nothing to judge it against.
struct due_target {
    // Negative means there is nothing to judge by: due_verdict then answers "not judged" and
    // print_goal prints the row without a target.
    double bound = -1;
    std::string text;
};

// Picks the bound and the words that explain it. The cases are tried in order, so an idle run gets
// its fixed bound even when other DLLs were compared.
due_target due_target_of(const bench_run& run, const headline* c) {
    if (run.load == "idle") return {0.2, "idle"};
    if (run.load != "busy") return {-1, "no target: the load was not given (--load)"};
    if (c == nullptr || !c->due_p99.known) return {-1, "busy: no target without DLLs from before to compare with"};
    // A compared p99 of 0.800 ms in the median round sets a bound of 0.400 ms, so the target moves
    // with how busy the machine was in this run.
    return {0.5 * c->due_p99.median,
            fmt("busy: 0.5 x %s's p99 (%.3f ms, median of its rounds)", run.compare_name.c_str(), c->due_p99.median)};
}

// Judges the worst round, as `judged` does, but against the bound before print_goal rounds it.
std::string due_verdict(const headline& h, const due_target& goal) {
    if (goal.bound < 0 || !h.due_p99.known) return "not judged";
    return h.due_p99.max <= goal.bound ? "met" : "missed";
}

// Prints the figures that carry the run's targets, for the tree's DLLs. `c` serves only to derive
// the due target when the load is busy.
void print_goal(const bench_run& run, const headline& h, const headline* c) {
    std::printf("  %-38s %10s %10s %10s   %s\n", fmt("the goal, %s", tree_name(run).c_str()).c_str(), "min", "median",
                "max", "compared with; target");
    const due_target due = due_target_of(run, c);
    // Rounded to three decimals first, as the figure is printed: 0.41237 becomes 0.412, and that
    // is both the target shown and the one judged here. Without a bound, the empty target leaves
    // out the verdict.
    print_figure("due -> callback p99 (ms)", h.due_p99, "%.3f", due.text,
                 due.bound >= 0 ? at_most(std::round(due.bound * 1000) / 1000, " ms") : target{});
    // A limit of 0 on the worst round: a single unseen report in any round misses it.
    print_figure("reports no callback saw (%)", h.unseen, "%.2f", "", at_most(0, " %"));
    // Under a busy load the reports themselves land late or not at all, so callbacks per report
    // says little about the library alone and gets no verdict. A run whose load was not given is
    // treated like an idle one here.
    if (run.load == "busy")
        print_figure("callbacks per report", h.per_report, "%.3f",
                     fmt("no target busy: reports land at %.1f/s, not the slot rate; of which repeat callbacks %.3f",
                         h.reports_per_s.median, h.repeats_per_report.median));
    else
        print_figure("callbacks per report", h.per_report, "%.3f", "reports landed in the window", between(0.9, 1.1));
    print_figure("reports landed per second", h.reports_per_s, "%.1f", "the sim's stream, due at 1000/s");
    print_figure("callbacks per second", h.callbacks_per_s, "%.1f");
    print_figure("  ratio to the 1 kHz report rate", h.report_rate_ratio, "%.3f");
    print_figure("bare Sleep(1) loop beside it, per s", h.reference_per_s, "%.1f", "same process, same window");
    // Measured against a loop in the same window and not against 1000 per second, so a slow system
    // timer lowers both sides alike.
    print_figure("  ratio to Sleep(1)", h.rate_ratio, "%.3f", "", at_least(0.97));
    print_figure("slider path CPU over today's", h.over_today, "%+.2f %%",
                 "slider thread less the Sleep(1) loop beside it, input thread less the sim's read loop alone",
                 at_most(2, " %"));
    const std::string floor_text =
        h.stand_in_server.known
            ? fmt("bare loops in its threads' place, between the rounds: %.2f %% (median)", h.stand_in_server.median)
            : std::string();
    // No target is passed in, because this one compares two medians and not every round with a
    // fixed bound; the line below gives the verdict.
    print_figure("wineserver CPU, the library running", h.server, "%.2f %%", floor_text);
    // A median of 1.10 % for the library against 1.20 % for the bare loops is "met". If either is
    // unknown, so is the verdict.
    const bool judged = h.server.known && h.stand_in_server.known;
    std::printf("  %-38s %10s %10s %10s   target no more than the floor (medians, another moment): %s\n\n", "", "", "",
                "", !judged ? "not known" : h.server.median <= h.stand_in_server.median ? "met" : "missed");
}

// The full table for one DLL's rounds. `h` must be the headline made from these same rounds, since
// the rows mix its members with figures worked out here.
void print_rounds(const std::vector<library_round>& rounds, const std::string& title, const headline& h) {
    auto over_rounds = [&](auto figure) { return three_over(rounds, figure); };
    // A change falls on average half a cycle before the next poll. A cycle lasts 1000 / rate ms,
    // so half of one is 500 / rate: 0.5 ms at 1000 callbacks per second, 0.625 ms at 800.
    const three polling_floor = over_rounds([](R r) { return r.callbacks_per_s() > 0 ? 500.0 / r.callbacks_per_s() : 0; });
    const three reference_p50 = over_rounds([](R r) { return r.reference_period_ms.p50; });
    const three reference_mean = over_rounds([](R r) { return r.reference_period_ms.mean; });
    // The medians named in the heading are those of the comparison text; the three columns are the
    // rounds' own.
    std::printf("  %-38s %10s %10s %10s   %s\n", title.c_str(), "min", "median", "max", "compared with (medians)");
    print_figure("due -> callback, every slot: p50 (ms)", h.due_p50, "%.3f",
                 fmt("polling floor, half a cycle at the measured rate: %.3f", polling_floor.median));
    print_figure("                             p99 (ms)", h.due_p99, "%.3f");
    print_figure("                             max (ms)", h.due_max, "%.3f");
    // A slot no read took leaves no landing time, so it is missing from the landing rows below and
    // counted here.
    print_figure("slots that never landed (%)", h.never_landed, "%.2f", "slots due that no read took: the reader was late");
    print_figure("due -> landing in the block p50 (ms)", over_rounds([](R r) { return r.landing_ms.p50; }), "%.3f",
                 "the slots that landed");
    print_figure("                            p99 (ms)", over_rounds([](R r) { return r.landing_ms.p99; }), "%.3f");
    print_figure("  the sim's wait waking late, p99 (ms)", over_rounds([](R r) { return r.wake_ms.p99; }), "%.3f",
                 "from the later of due and the read's posting to landing");
    // The share is of the slots that landed, as a slot no read took has no posting time: with 1000
    // slots, 20 never landed and 49 posted late, it is 49 / 980 = 5 %.
    print_figure("  reads posted after their slot (%)",
                 over_rounds([](R r) { return 100.0 * share(r.posted_late, r.slots - r.slots_never_landed); }), "%.2f",
                 "the input thread late for the slot");
    // Counts from the landing in the block and not from the slot's due time, so it leaves out what
    // the due rows add for a late read.
    print_figure("report to callback, every report: p50", h.staleness_p50, "%.3f",
                 "from landing in the block to the first callback");
    print_figure("                       p99 (ms)", h.staleness_p99, "%.3f", "that has it or a newer one");
    print_figure("                       max (ms)", h.staleness_max, "%.3f");
    print_figure("latency, reports seen: p50 (ms)", over_rounds([](R r) { return r.latency_ms.p50; }), "%.3f",
                 "bounded by construction: a report older than");
    print_figure("                       p99 (ms)", over_rounds([](R r) { return r.latency_ms.p99; }), "%.3f",
                 "about 1 ms has been replaced before a callback");
    print_figure("                       max (ms)", over_rounds([](R r) { return r.latency_ms.max; }), "%.3f",
                 "sees it, and counts as unseen instead");
    print_figure("callback period p50 (ms)", over_rounds([](R r) { return r.period_ms.p50; }), "%.3f",
                 fmt("bare Sleep(1) loop beside it: %.3f", reference_p50.median), at_most(1.05, " ms"));
    print_figure("callback period mean (ms)", over_rounds([](R r) { return r.period_ms.mean; }), "%.3f",
                 fmt("bare Sleep(1) loop beside it: %.3f", reference_mean.median));
    print_figure("callback period p99 (ms)", over_rounds([](R r) { return r.period_ms.p99; }), "%.3f");
    print_figure("callback period max (ms)", over_rounds([](R r) { return r.period_ms.max; }), "%.3f");
    print_figure("cycles over 2 ms", over_rounds([](R r) { return r.cycles_over_2ms; }), "%.0f");
    // Read beside its lower bound: what lies above the bound was lost to uneven timing or repeats,
    // not to having too few callbacks.
    print_figure("reports no callback saw (%)", h.unseen, "%.2f",
                 fmt(">= 1 - callbacks / reports = %.2f", h.unseen_floor.median));
    print_figure("repeat callbacks per report", h.repeats_per_report, "%.3f",
                 "the report the callback before showed, again");
    // The second number gives the runs that fell into cycles over 2 ms, which tells a missed touch
    // caused by a stall from one that happened at a normal pace.
    print_figure("2 ms touches that could be missed", over_rounds([](R r) { return r.unseen_runs_of_2; }), "%.0f",
                 fmt("0 while every cycle < 2 ms; in cycles over 2 ms: %.0f",
                     over_rounds([](R r) { return r.runs_in_long_cycles; }).median),
                 at_most(0));
    // Four decimals, for a callback's time is far shorter than the periods above.
    print_figure("callback time p50 (ms)", over_rounds([](R r) { return r.callback_ms.p50; }), "%.4f");
    print_figure("callback time max (ms)", over_rounds([](R r) { return r.callback_ms.max; }), "%.4f");
    // An unknown share is handed to percent as -1, which prints it as "not known".
    print_figure("slider thread CPU", h.slider_cpu, "%.2f %%",
                 "bare Sleep(1) loop beside it: " + percent(h.reference_cpu.known ? h.reference_cpu.median : -1));
    print_figure("input thread CPU", h.input_cpu, "%.2f %%",
                 "the sim's read loop alone (the sim's own): " + percent(h.sim_reads_cpu.known ? h.sim_reads_cpu.median : -1));
    // Compared with the two loops run side by side, as the library's two threads also run
    // together.
    print_figure("both threads CPU", h.both, "%.2f %%",
                 h.stand_ins.known
                     ? fmt("bare Sleep(1) loop and the sim's read loop side by side: %.2f %%", h.stand_ins.median)
                     : "");
    // The 2 % target is on the part over today's (the goal's row), not on
    // the two threads' whole CPU.
    if (h.both.known && h.stand_ins.known)
        std::printf("  %-38s %10s %10s %10s   %s\n", "  of which the library's own", "",
                    fmt("%+.2f %%", h.both.median - h.stand_ins.median).c_str(), "",
                    "both threads less the two loops side by side (medians, another moment)");
    // Known only when both threads' and the wineserver's shares are, so it can be "-" while the
    // rows above show figures.
    print_figure("slider path in all", h.in_all, "%.2f %%", "both threads + wineserver");
}

// Sets the floors against this tree's rounds; `h` must be the headline of run.rounds. The compared
// DLLs have no ratios here.
void print_floors(const bench_run& run, const headline& h) {
    auto over_rounds = [&](auto figure) { return three_over(run.rounds, figure); };
    const three period_p50 = over_rounds([](R r) { return r.period_ms.p50; });
    const three period_mean = over_rounds([](R r) { return r.period_ms.mean; });
    const three polling_floor = over_rounds([](R r) { return r.callbacks_per_s() > 0 ? 500.0 / r.callbacks_per_s() : 0; });
    // Half a cycle again, at the rate of the bare loop that ran beside the library.
    const three reference_polling = over_rounds([](R r) { return r.reference_per_s() > 0 ? 500.0 / r.reference_per_s() : 0; });
    std::printf("\n  floors: each loop alone on a thread of its own, one after the other, %zu turns, %zu runs\n"
                "  (before, between and after the rounds); ms, rate per second from the mean; thread CPU of the\n"
                "  looping thread and the wineserver's over the loop, of one core\n",
                run.floor_turns, run.sets.size());
    std::printf("  %-44s %-6s %7s %7s %7s %7s %7s %5s %10s %10s   %s\n", "floor", "", "p50", "mean", "rate", "p99", "max",
                ">2 ms", "thread CPU", "server CPU", "library / floor (medians)");
    // Turns the floor sets into one list per floor, with one entry for each time it ran, which is
    // the shape print_floor takes.
    auto runs_of = [&](auto member) {
        std::vector<loop_figures> runs;
        for (const floor_set& s : run.sets) runs.push_back(member(s));
        return runs;
    };
    using F = const loop_figures&;
    // The library's median over the floor's, so 1.00 means as good as the bare wait and 1.10 a
    // period 10 % longer.
    auto period_ratios = [&](const std::vector<loop_figures>& runs) {
        const three p50 = three_over(runs, [](F f) { return f.ms.p50; });
        const three mean = three_over(runs, [](F f) { return f.ms.mean; });
        return "callback period p50 " + ratio(period_p50, p50) + ", mean " + ratio(period_mean, mean);
    };
    // Wake floors are latencies, so they are set against the report-to-callback time and not
    // against the callback period.
    auto latency_ratios = [&](const std::vector<loop_figures>& runs) {
        const three p50 = three_over(runs, [](F f) { return f.ms.p50; });
        const three p99 = three_over(runs, [](F f) { return f.ms.p99; });
        return "every-report latency p50 " + ratio(h.staleness_p50, p50) + ", p99 " + ratio(h.staleness_p99, p99);
    };
    const auto sleep_runs = runs_of([](S s) { return s.sleep_1; });
    const auto timer_runs = runs_of([](S s) { return s.high_resolution_timer; });
    const auto library_runs = runs_of([](S s) { return s.library_wait; });
    const auto absolute_runs = runs_of([](S s) { return s.absolute_delay; });
    const auto event_runs = runs_of([](S s) { return s.event_wake; });
    const auto address_runs = runs_of([](S s) { return s.address_wake; });
    print_floor("Sleep(1), period", sleep_runs, period_ratios(sleep_runs));
    print_floor("1 ms high-resolution waitable timer, period", timer_runs, period_ratios(timer_runs));
    print_floor("the library's own wait, no report (itself)", library_runs, period_ratios(library_runs));
    print_floor("NtDelayExecution to absolute 1 ms deadlines", absolute_runs, period_ratios(absolute_runs));
    print_floor("wake by an event, signal to return", event_runs, latency_ratios(event_runs), false);
    print_floor("wake by WaitOnAddress, signal to return", address_runs, latency_ratios(address_runs), false);
    // This floor is worked out from the rates and not run, so it has no row of statistics. It
    // shows the delay that polling alone costs at each rate.
    std::printf("  %-44s        %s\n", "polling floor: half a cycle at a loop's rate",
                fmt("the library's: %.3f ms, every-report latency p50 / it %s; the bare Sleep(1) loop's: %.3f ms",
                    polling_floor.median, ratio(h.staleness_p50, polling_floor).c_str(), reference_polling.median)
                    .c_str());
    print_floor("the sim's read loop, period", runs_of([](S s) { return s.sim_reads; }), "");
    // Indices 0, 1 and 2 follow the order in which run_floor_set starts the three loops.
    print_floor("side by side: Sleep(1) for the slider thread", runs_of([](S s) { return s.side_by_side[0]; }), "");
    print_floor("              the sim's read loop", runs_of([](S s) { return s.side_by_side[1]; }), "");
    print_floor("              the reference Sleep(1) loop", runs_of([](S s) { return s.side_by_side[2]; }), "");
    std::printf("  (side by side, the server CPU is over the same time for all three loops)\n");
}

// `count` is how many stalls were kept in the array and `total` how many there were.
void print_stalls(const char* name, const stall* stalls, std::size_t count, std::size_t total) {
    std::printf("    %-22s", name);
    for (std::size_t k = 0; k < count; ++k) std::printf(" %.2f ms at %.0f ms;", stalls[k].ms, stalls[k].at_ms);
    // With 12 stalls and 8 kept, the line ends in "..." so that the list is not taken for
    // complete.
    std::printf(count == 0 ? " none\n" : total > count ? " ...\n" : "\n");
}

// Shows each round's own numbers, which the min, median and max above pull apart: here a bad p99
// can be traced to the stalls, late reads or other programs of the same round.
void print_each_round(const std::vector<library_round>& rounds, const std::string& name) {
    std::printf("\n  per round of %s: the sim's stream as it landed in the block, and the stalls\n", name.c_str());
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        // Rounds are numbered from 1 in print, in the order they were stored.
        const library_round& r = rounds[i];
        std::printf("  round %zu: %.1f s, %zu reports landed, %zu callbacks (%.1f/s, %zu repeat), bare Sleep(1) loop %zu turns (%.1f/s)\n",
                    i + 1, r.window_s, r.reports, r.callbacks, r.callbacks_per_s(), r.repeat_callbacks, r.reference_turns,
                    r.reference_per_s());
        std::printf("    due -> callback p50 %.3f  p99 %.3f  max %.3f ms over %zu slots, %zu never landed; due -> landing\n"
                    "    p50 %.3f  p99 %.3f ms, the sim's wait late p99 %.3f ms, %zu reads posted after their slot\n",
                    r.due_ms.p50, r.due_ms.p99, r.due_ms.max, r.slots, r.slots_never_landed, r.landing_ms.p50,
                    r.landing_ms.p99, r.wake_ms.p99, r.posted_late);
        std::printf("    report interval p50 %.3f  p99 %.3f  max %.3f ms; torn reads %zu, times lost %zu; other programs\n"
                    "    on the cores %s\n",
                    r.report_interval_ms.p50, r.report_interval_ms.p99, r.report_interval_ms.max, r.torn,
                    r.lost_deliveries, r.others_cpu < 0 ? "not known" : fmt("%.1f %% of one core", r.others_cpu).c_str());
        // Cycles are the library's side and report gaps the sim's; stalls at about the same time
        // in both lists point to the whole machine and not to the library.
        print_stalls("cycles over 2 ms", r.long_cycles, r.long_cycle_count, r.cycles_over_2ms);
        print_stalls("report gaps over 2 ms", r.long_gaps, r.long_gap_count, r.long_gap_total);
    }
}

// One summary line: condition, variant, DLLs, the due figure (p50 median,
// p99 worst round, max), slots never landed (median), report to callback
// p99 (worst), reports landed per second, callbacks and repeat callbacks
// per report, callbacks per second, CPU over today's (worst), wineserver
// CPU and its floor (medians), other programs on the cores (median), the due
// target's verdict.
void summary_line(std::FILE* file, const bench_run& run, const char* dlls, const headline& h, const std::string& verdict) {
    // The worst is the greatest value, which fits figures where less is better; for callbacks per
    // report it gives the upper end of the printed range.
    auto worst = [](const three& t, const char* format) { return t.known ? fmt(format, t.max) : std::string("-"); };
    auto median = [](const three& t, const char* format) { return t.known ? fmt(format, t.median) : std::string("-"); };
    // Seventeen columns parted by tabs, with callbacks per report as one column "min..max". No
    // header line is written, so whoever reads the file goes by this order. The strings behind the
    // c_str() calls live until the call is over.
    std::fprintf(file, "%s\tv%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s..%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", run.condition.c_str(),
                 run.variant, dlls, median(h.due_p50, "%.3f").c_str(), worst(h.due_p99, "%.3f").c_str(),
                 worst(h.due_max, "%.2f").c_str(), median(h.never_landed, "%.1f").c_str(),
                 worst(h.staleness_p99, "%.3f").c_str(), median(h.reports_per_s, "%.1f").c_str(),
                 h.per_report.known ? fmt("%.3f", h.per_report.min).c_str() : "-", worst(h.per_report, "%.3f").c_str(),
                 median(h.repeats_per_report, "%.3f").c_str(), median(h.callbacks_per_s, "%.0f").c_str(),
                 worst(h.over_today, "%+.2f").c_str(), median(h.server, "%.2f").c_str(),
                 median(h.stand_in_server, "%.2f").c_str(), median(h.others, "%.1f").c_str(), verdict.c_str());
}

}  // namespace

// Prints from the verdicts down to the raw rounds. The floors come once, since both DLLs' rounds
// share them.
void print_run(const bench_run& run) {
    const headline h = headline_of(run, run.rounds);
    const bool comparing = !run.compared.empty();
    // Without compared rounds this stays empty and is never read: the calls below get a null
    // pointer instead.
    const headline c = comparing ? headline_of(run, run.compared) : headline{};
    print_head(run);
    print_headline(run, h, comparing ? &c : nullptr);
    print_goal(run, h, comparing ? &c : nullptr);
    print_rounds(run.rounds, fmt("the rounds of %s", tree_name(run).c_str()), h);
    if (comparing) {
        std::printf("\n");
        print_rounds(run.compared, fmt("the rounds of %s", run.compare_name.c_str()), c);
    }
    print_floors(run, h);
    print_each_round(run.rounds, tree_name(run));
    if (comparing) print_each_round(run.compared, run.compare_name);
    std::printf("\n");
}

// Works the headlines out again from the same run, so the line agrees with what print_run shows.
void append_summary(const bench_run& run, const char* path) {
    const headline h = headline_of(run, run.rounds);
    const bool comparing = !run.compared.empty();
    const headline c = comparing ? headline_of(run, run.compared) : headline{};
    const due_target due = due_target_of(run, comparing ? &c : nullptr);
    // Reads, for instance, "met (<= 0.200 ms)" for an idle run, and "not judged" with no bound
    // when there is none.
    const std::string verdict = due_verdict(h, due) + (due.bound >= 0 ? fmt(" (<= %.3f ms)", due.bound) : "");
    // Opened for appending, so the lines of earlier runs stay. When the file cannot be opened
    // nothing is written and the run still ends normally.
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    summary_line(file, run, "tree", h, verdict);
    // The compared DLLs get "-" for a verdict, as the target is set for this tree's and, under a
    // busy load, derived from theirs.
    if (comparing) summary_line(file, run, run.compare_name.c_str(), c, "-");
    std::fclose(file);
}

}  // namespace latency_bench
