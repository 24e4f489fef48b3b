// The program as a whole: the command line in, an exit status out.

#include "run/program.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <streambuf>

#include "base/interrupt.hpp"
#include "plot/text_layout.hpp"
#include "run/build_info.hpp"
#include "run/command_line.hpp"
#include "run/driver.hpp"

namespace mst {

std::string help_text() {
    const AnalysisSettings d;
    return fmt::format(R"(Usage: mst_analysis [OPTIONS] [WORKING_FOLDER]

Analyses MicroScale Thermophoresis titrations. Every folder named MST_data*
in the working folder is one condition; each of its *.csv files is one
replicate titration. Each replicate is fitted with a 1:1 binding model with
target depletion (or the model --model names), the replicates are merged and
one global Kd is fitted per condition; every run also says which of three
models fits each condition best. Two or more conditions are compared on the
pKd scale. Results go
to a new folder MST_MultiGroup_Analysis_v8_<date>_<time> (single-group mode:
MST_Analysis_Veltra_v8_<date>_<time>).

Where:
  WORKING_FOLDER, -C DIR  folder holding the input (default: the current
                          folder); relative input paths below are taken
                          relative to it, and results are written into it
  -o, --output-root DIR   create the results folder in DIR instead (for
                          read-only data shares); relative to the current
                          folder; created, with its parents, if missing

What to analyse:
  --groups FOLDER...      analyse these condition folders, in this order,
                          instead of every MST_data* folder; each is named
                          by its folder's own name (two of one name are
                          refused); one that is not a folder is logged,
                          listed as failed and makes the exit status 4
  --single-group          analyse one set of replicate files as one
                          condition, without comparison; the files are the
                          *.csv files of the working folder unless
  --input-dir DIR         (with --single-group) the *.csv files of DIR
  --files FILE...         (with --single-group) exactly these files, in this
                          order; no wildcards are expanded; wins over
                          --input-dir; files that do not exist are logged

How to read the files:
  --pattern GLOB          replicate file names ("*" = any text)     [{}]
  --delimiter CHAR        field separator, one character or "tab"   [{}]
  --conc-column NAME      header of the ligand concentration column (molar)
                                                   [{}]
  --signal-column NAME    header of the signal column  [{}]
  --max-files N           read at most N files per condition        [{}]
  --max-file-bytes N      refuse a replicate file larger than N bytes
                                                                    [{}]
  --max-points N          refuse a replicate with more than N rows  [{}]

How to fit:
  --target-conc CONC      total target concentration, with unit M, mM, uM
                          (or µM), nM or pM in the same word (5nM); a bare
                          number is molar; 1 pM to 1 mM unless --force
                                                                    [{}]
  --force                 accept a target concentration outside 1 pM to
                          1 mM (refused otherwise as a likely slip of unit)
  --max-outliers N        most points dropped per replicate, 0 to 3 [{}]
                          (the search fits every subset: its cost grows as
                          n^N for n points, so 3 is slow for long titrations)
  --force-search          run an outlier search of more than 100000 subset
                          fits instead of failing its replicate
  --outlier-rule RULE     penalty: exhaustive search, lowest RMSE x (1 + 0.05
                          per dropped point) wins; none: keep every point;
                          studentized: drop a point only when its
                          studentized residual is significant (Bonferroni,
                          alpha 0.05), one at a time               [{}]
  --model NAME            quadratic: 1:1 binding at the stated target
                          concentration (Kd); quadratic-fitted-target: 1:1
                          with the active target fitted within 1/20 to 20
                          times --target-conc (Kd and target); hill: Hill
                          curve with EC50 and slope n    [{}]
  --temperature T         measurement temperature, for the free energy of
                          binding: 25, 25C or 298.15K (a bare number is
                          °C), 0 to 100 °C                          [{}]

What to write:
  --themes LIST           superplot colour themes, comma-separated, in this
                          order; any of Red, Green, Blue, Purple, Orange
                                                   [Red,Green,Blue,Purple,Orange]
  --no-figures            write no PNG or SVG file; every text output stays
                          (captions included)
  --no-overview           write no overview page (Run_Overview.html) and no
                          screen copies of the figures for it
  --overview-theme NAME   the superplot theme the overview page shows
                                                       [the first theme]
  --seed N                seed of the jitter of the comparison plot, so that
                          the figure can be reproduced exactly  [fresh each run]
  -q, --quiet             print nothing on the console; the task logs are
                          written as always
  -j, --jobs N            analyse N conditions at once, one per core; every
                          file is the same as with one, and the console
                          shows each condition's lines when it is done
                                                [the cores this process may use]

Settings file:
  --config FILE           read settings from a TOML file, with the option
                          names above written with underscores
                          (target_conc = "5nM", themes = ["Red", "Blue"],
                          no_figures = true); the command line wins over it
  --print-config          print the effective settings as such a file, and
                          exit

  -h, --help              show this text, and exit
  --version               show the program's version and the versions of
                          the libraries that shape its numbers and figures

Exit status:
  0  the run ended normally
  1  a failure ended the run (the message is on the error stream)
  2  the command line or the settings file is wrong; nothing was written
  3  nothing was analysed: no input found, or no condition gave a result
  4  the run finished, but is incomplete: some output files could not be
     written (each is named in a task log: "Error: ... not written: ..."),
     or a condition folder asked for could not be read (listed as failed in
     Run_Summary.csv)
  129, 130, 143  interrupted by SIGHUP (the terminal or ssh session closed),
     SIGINT (Ctrl-C) or SIGTERM: the run stopped after its last completed
     step and says so in its task log. A console closed while the run goes
     on (mst_analysis | head) stops the console output, not the run

Examples:
  mst_analysis                                  analyse the current folder
  mst_analysis ~/mst/2026-12-14                 analyse that folder
  mst_analysis --target-conc 5nM --max-outliers 1 data/
  mst_analysis --single-group --files rep1.csv rep2.csv rep3.csv
  mst_analysis --config lab.toml --no-figures
)",
                       d.input_file_ext, d.delimiter, d.col_conc, d.col_fnorm, d.max_files_to_process,
                       d.max_file_bytes, d.max_points, concentration_text(d.target_conc),
                       d.max_outliers_to_check, outlier_rule_name(d.outlier_rule), signal_model_name(d.model),
                       temperature_text(d.temperature_kelvin));
}

std::string version_text() {
    std::string text = fmt::format("mst_analysis {}\n", program_version());
    text += fmt::format("  compiled with {}\n", compiler_text());
    for (const auto& [name, version] : library_versions()) text += fmt::format("  {} {}\n", name, version);
    return text;
}

std::string config_text(const Invocation& inv) {
    std::string text = "# mst_analysis settings (read with --config FILE)\n";
    for (const auto& [key, value] : setting_entries(inv.settings)) text += fmt::format("{} = {}\n", key, value);
    // Listed among the entries only when they differ from their defaults.
    const QualityThresholds default_flags;
    if (inv.settings.flags.max_target_span == default_flags.max_target_span) {
        text += fmt::format("flag_max_target_span = {}\n", toml_number(inv.settings.flags.max_target_span));
    }
    if (inv.settings.flags.other_model_aicc == default_flags.other_model_aicc) {
        text += fmt::format("flag_other_model_aicc = {}\n", toml_number(inv.settings.flags.other_model_aicc));
    }
    if (inv.settings.model == AnalysisSettings{}.model) {
        text += fmt::format("model = {}\n", toml_quoted(signal_model_name(inv.settings.model)));
    }
    if (inv.settings.temperature_kelvin == AnalysisSettings{}.temperature_kelvin) {
        text += fmt::format("temperature = {}\n", toml_quoted(temperature_text(inv.settings.temperature_kelvin)));
    }
    if (!inv.settings.overview_theme) text += "# overview_theme = \"Red\"  (none: the first theme)\n";
    if (!inv.settings.seed) text += "# seed = 1  (none: fresh jitter each run)\n";
    text += fmt::format("quiet = {}\n", inv.quiet ? "true" : "false");
    if (inv.force) text += "force = true\n";
    const RunOptions& o = inv.options;
    text += fmt::format("single_group = {}\n", o.single_group_mode ? "true" : "false");
    text += fmt::format("jobs = {}\n", o.jobs);
    auto quoted = [](const std::string& s) { return toml_quoted(s); };
    auto list = [&](const std::vector<std::string>& items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quoted(items[i]);
        return out + "]";
    };
    if (!inv.working_folder.empty()) text += "working_folder = " + quoted(inv.working_folder) + "\n";
    if (!o.output_root.empty()) text += "output_root = " + quoted(o.output_root) + "\n";
    if (!o.input_dir.empty()) text += "input_dir = " + quoted(o.input_dir) + "\n";
    if (!o.file_patterns.empty()) text += "files = " + list(o.file_patterns) + "\n";
    if (!o.group_folders.empty()) text += "groups = " + list(o.group_folders) + "\n";
    return text;
}

namespace {

// Each thread that allocates gets a C library allocator arena of its own (up
// to eight per core), and each arena reserves 64 MiB of address space: on a
// host that limits address space (ulimit -v, HPC batch systems) that, not the
// memory used, ended runs inside the font and text libraries. The threads
// share a few arenas instead; --jobs 2 runs as fast with two as with the
// default. Called before any thread starts.
void bound_allocator_arenas(int jobs) { ::mallopt(M_ARENA_MAX, std::clamp(jobs, 2, 4)); }

// Tasks (processes and threads) of this user, as the limit on processes
// counts them; -1 when /proc cannot tell.
long tasks_of_this_user() {
    const std::string uid = std::to_string(::getuid());
    long tasks = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        bool mine = false;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:")) {
                std::istringstream fields(line.substr(4));
                std::string real;
                fields >> real;
                mine = real == uid;
                if (!mine) break;
            } else if (mine && line.starts_with("Threads:")) {
                tasks += std::strtol(line.c_str() + 8, nullptr, 10);
                break;
            }
        }
    }
    return ec ? -1 : tasks;
}

// Threads a run with `jobs` jobs may start beyond its own main thread. A run
// that draws needs about 8 for itself and the libraries, and 6 per job (its
// worker, its share of the drawing and of the font library's threads), with a
// margin: the text library starts threads of its own while it lays text out
// and ends the process when it cannot. A run that draws nothing starts no
// font library: one worker per job beyond the first (one job runs on the
// main thread), and one for the margin.
long threads_needed(int jobs, bool draw_figures) {
    if (draw_figures) return 8 + 6L * jobs;
    return jobs > 1 ? 1L + jobs : 0L;
}

// The jobs the limit on processes (ulimit -u) leaves room for: `jobs` when
// there is room, a smaller number when there is not, 0 when not even one job
// fits (`needed` then says how many threads one job needs). A limit in the
// thousands (the usual one) is not looked into.
int jobs_within_process_limit(int jobs, bool draw_figures, std::string& note, long& needed) {
    struct rlimit limit {};
    if (::geteuid() == 0 || ::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= 4096)
        return jobs;
    const long used = tasks_of_this_user();
    if (used < 0) return jobs;
    const long room = static_cast<long>(limit.rlim_cur) - used;
    int fits = jobs;
    while (fits > 1 && threads_needed(fits, draw_figures) > room) --fits;
    // One job that draws nothing runs on the main thread alone.
    if (draw_figures && threads_needed(fits, draw_figures) > room) fits = 0;
    if (fits == jobs) return jobs;
    needed = threads_needed(1, draw_figures);
    note = fmt::format("the limit on processes (ulimit -u {}) leaves room for {} more threads", limit.rlim_cur,
                       std::max(0L, room));
    return fits;
}

// Address space (MiB) a run that draws figures with `jobs` jobs needs under a
// limit on address space (ulimit -v). The font and text libraries end the
// process when an allocation fails, so the limit is compared before anything
// is drawn. Measured on the standard example (5 themes) in steps of 10 to
// 50 MiB, the lowest limit at which the run completed (one and two jobs: three
// runs of three): 170 MiB with one job, 220 with two, 350 with three, 400 with
// four (each job a drawing thread's stacks, band and
// fonts; from the third job on, an allocator arena of its own, which reserves
// 64 MiB); this adds a margin of about 10 %.
long address_space_needed_mib(int jobs) {
    return 130 + 60L * jobs + 64L * std::max(0, std::min(jobs, 4) - 2);
}

// The jobs the limit on address space (ulimit -v) leaves room for when the
// run draws figures: `jobs`, fewer, or 0 when not even one job fits. `limit_mib`
// says the limit.
int jobs_within_address_limit(int jobs, long& limit_mib) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
    limit_mib = static_cast<long>(limit.rlim_cur >> 20);
    int fits = jobs;
    while (fits > 0 && address_space_needed_mib(fits) > limit_mib) --fits;
    return fits;
}

// Swallows everything written to it (the console under --quiet).
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

int run_program(const std::vector<std::string>& args) {
    Invocation inv;
    try {
        inv = parse_command_line(args);
    } catch (const UsageError& e) {
        std::cerr << "mst_analysis: " << e.what() << "\n"
                  << "Run 'mst_analysis --help' to see the options.\n";
        return EXIT_USAGE;
    }
    switch (inv.action) {
        case Action::help: std::cout << help_text(); return EXIT_NORMAL;
        case Action::version: std::cout << version_text(); return EXIT_NORMAL;
        case Action::print_config: std::cout << config_text(inv); return EXIT_NORMAL;
        case Action::run: break;
    }

    std::string limit_note;
    long needed = 0;
    if (const int jobs = jobs_within_process_limit(inv.options.jobs, inv.settings.draw_figures, limit_note, needed);
        jobs < inv.options.jobs) {
        if (jobs == 0) {
            std::cerr << "mst_analysis: " << limit_note << "; a run that draws figures needs about " << needed
                      << ". Nothing was written: end some of your processes, raise the limit (ulimit -u), or run "
                         "with --no-figures, which needs no thread beyond the program's own with --jobs 1.\n";
            return EXIT_FAILURE_ENDED_RUN;
        }
        std::cerr << "mst_analysis: note: " << limit_note << ": analysing with --jobs " << jobs << " instead of "
                  << inv.options.jobs << ".\n";
        inv.options.jobs = jobs;
    }
    if (inv.settings.draw_figures) {
        long limit_mib = 0;
        if (const int jobs = jobs_within_address_limit(inv.options.jobs, limit_mib); jobs < inv.options.jobs) {
            if (jobs == 0) {
                std::cerr << "mst_analysis: the limit on address space (ulimit -v " << (limit_mib << 10) << ", "
                          << limit_mib << " MiB) is below the about " << address_space_needed_mib(1)
                          << " MiB a run that draws figures needs. Nothing was written: raise the limit, or run "
                             "with --no-figures to write every result but the figures.\n";
                return EXIT_FAILURE_ENDED_RUN;
            }
            std::cerr << "mst_analysis: note: the limit on address space (ulimit -v " << (limit_mib << 10) << ", "
                      << limit_mib << " MiB) leaves room for " << jobs << " drawing job" << (jobs == 1 ? "" : "s")
                      << " (about " << address_space_needed_mib(jobs) << " MiB): analysing with --jobs " << jobs
                      << " instead of " << inv.options.jobs << ".\n";
            inv.options.jobs = jobs;
        }
    }
    if (inv.settings.model == SignalModel::hill &&
        inv.settings.temperature_kelvin != AnalysisSettings{}.temperature_kelvin) {
        std::cerr << "mst_analysis: note: --temperature has no effect under --model hill: the free energy is "
                     "given for the Kd models only (an EC50 is not an equilibrium constant).\n";
    }
    bound_allocator_arenas(inv.options.jobs);
    NullBuffer null_buffer;
    std::streambuf* const console = std::cout.rdbuf();
    if (inv.quiet) std::cout.rdbuf(&null_buffer);
    struct RestoreConsole {
        std::streambuf* buffer;
        ~RestoreConsole() { std::cout.rdbuf(buffer); }
    } restore{console};

    const std::filesystem::path invoked_in = std::filesystem::current_path();
    struct RestoreFolder {
        std::filesystem::path folder;
        ~RestoreFolder() {
            std::error_code ec;
            std::filesystem::current_path(folder, ec);
        }
    } restore_folder{invoked_in};
    try {
        // The working folder becomes the current folder, so that a run given a
        // folder writes exactly what a run started inside it writes.
        if (!inv.working_folder.empty()) std::filesystem::current_path(inv.working_folder);
        install_interrupt_handlers();
        if (inv.settings.draw_figures && !plot::any_font_installed()) {
            std::cerr << "mst_analysis: no font is installed, so no figure can be drawn; nothing was written.\n"
                      << "Install one (on Debian: apt install fonts-liberation2), or run with --no-figures to "
                         "write every result but the figures.\n";
            return EXIT_FAILURE_ENDED_RUN;
        }
        const RunStatus status = run_analysis(inv.options, inv.settings, inv.command_line);
        switch (status) {
            case RunStatus::completed: return EXIT_NORMAL;
            case RunStatus::output_errors: return EXIT_OUTPUT_ERRORS;
            case RunStatus::inputs_not_analysed: return EXIT_OUTPUT_ERRORS;
            case RunStatus::nothing_analysed: return EXIT_NOTHING_ANALYSED;
            case RunStatus::interrupted:
            case RunStatus::failed: return EXIT_FAILURE_ENDED_RUN;  // these end by an exception instead
        }
        return EXIT_NORMAL;
    } catch (const RunInterrupted& stop) {
        std::cerr << "mst_analysis: interrupted by " << signal_name(stop.signal) << '\n';
        return 128 + stop.signal;
    } catch (const std::bad_alloc&) {
        std::cerr << "mst_analysis: run ended by a failure: out of memory (the system refused more). Give it "
                     "more (ulimit -v, the job's memory limit) or analyse fewer groups at once (--jobs 1); the "
                     "task log in the results folder says how far the run got.\n";
        return EXIT_FAILURE_ENDED_RUN;
    } catch (const std::exception& e) {
        std::cerr << "mst_analysis: run ended by a failure: " << e.what() << '\n';
        return EXIT_FAILURE_ENDED_RUN;
    } catch (...) {
        std::cerr << "mst_analysis: run ended by an unknown failure\n";
        return EXIT_FAILURE_ENDED_RUN;
    }
}

}  // namespace mst
