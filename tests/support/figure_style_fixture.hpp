#pragma once
// A test that draws figures in the program's own style with warnings shown:
// the process-wide plot style and warning filter are set for each test and
// put back after it.

#include <gtest/gtest.h>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "plot/style.hpp"

namespace mst::testing {

class FigureStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        style_ = plot::plot_style();
        filter_ = warning_filter();
        apply_figure_style();
        set_warning_filter(WarningFilter::show);
    }
    void TearDown() override {
        plot::plot_style() = style_;
        set_warning_filter(filter_);
    }

private:
    plot::PlotStyle style_;
    WarningFilter filter_ = WarningFilter::show;
};

}  // namespace mst::testing
