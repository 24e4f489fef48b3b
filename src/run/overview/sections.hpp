#pragma once
// The parts of the overview page, each returned as HTML: the header's
// outcome banner and contents, what was run and how it ended, the results
// table with the flags raised, the comparison of the conditions and one
// section per condition.

#include <chrono>
#include <string>
#include <vector>

#include "run/overview/group_view.hpp"
#include "run/overview/page_links.hpp"
#include "run/run_record.hpp"
#include "run/run_overview.hpp"

namespace mst::overview {

// A run of more conditions than this is a screen (Page::screen): its page
// lists only the pairwise tests that matter most (SHOWN_PAIRS of them, the
// rest are in Run_Pairwise.csv), its results table gets a filter by flag and
// its conditions' figure captions stay in their files.
inline constexpr std::size_t FULL_PAGE_CONDITIONS = 10;
inline constexpr std::size_t SHOWN_PAIRS = 100;

// "2026-12-15 03:38:11 (UTC+01:00)".
std::string local_time_text(std::chrono::system_clock::time_point time);

// How the run ended, in one line.
std::string outcome_banner(const RunRecord& run, const std::vector<GroupView>& views);
// The links to the sections.
std::string contents_nav(const std::vector<GroupView>& views, bool comparison);
// What was run: opens the run's section (the caller closes it after failures_part).
std::string run_section(const Page& page, const RunRecord& run);
// The conditions and input files that failed.
std::string failures_part(const RunRecord& run, const std::vector<GroupView>& views);

// One row per condition, and every flag raised, explained.
std::string results_section(const Page& page, const std::vector<GroupView>& views);

// The comparison figure, the ANOVA and the pairwise tests, from the run's comparison result.
std::string comparison_section(const Page& page, const RunRecord& run, const OverviewImages& images);

// The section of the group at `index`: its key numbers, figures, replicates and files.
std::string group_section(const Page& page, const GroupView& v, std::size_t index, const OverviewImages& images);

}  // namespace mst::overview
