#include "figures/figure_sink.hpp"

#include <filesystem>
#include <system_error>

#include "text/atomic_file.hpp"
#include "text/own_folder.hpp"

namespace mst {

void FigureSink::want_copy(const FigurePlan& plan) {
    if (plan.on_overview && copy_width_ > 0) figures_.want_screen_copy(plan.name, copy_width_);
}

void FigureSink::ahead(const std::vector<FigurePlan>& plans) {
    if (!figures_.enabled()) return;
    for (const FigurePlan& plan : plans) {
        want_copy(plan);
        figures_.draw(plan.folder, plan.name, plan.build);
    }
}

bool FigureSink::save(const FigurePlan& plan) {
    want_copy(plan);
    last_folder_ = plan.folder;
    return figures_.save(plan.folder, plan.name, plan.build);
}

std::map<std::string, ScreenCopy> FigureSink::take_screen_copies() {
    std::map<std::string, ScreenCopy> copies = figures_.take_screen_copies();
    if (spill_folder_.empty()) return copies;
    namespace fs = std::filesystem;
    // Never through a link planted at the folder's name: then the copies stay in memory.
    const std::optional<OwnFolder> spill = make_own_folder(spill_folder_);
    if (!spill) return copies;
    // Named after the figures' folder, which is one per group in a run.
    const std::string prefix = fs::path(last_folder_).filename().string() + "__";
    for (auto& [name, copy] : copies) {
        if (copy.png.empty()) continue;
        if (!is_intact(*spill)) break;
        try {
            const fs::path file = fs::path(spill_folder_) / (prefix + name);
            AtomicOutputFile out(file);
            out.write(copy.png);
            out.commit();
            copy.file = file.string();
            std::string().swap(copy.png);
        } catch (const std::exception&) {
            // Kept in memory: the page gets its copy all the same.
        }
    }
    return copies;
}

}  // namespace mst
