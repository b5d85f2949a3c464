/*
 * Gives sinks the words they show: a station state's name, and an end's own text or, when that is
 * empty, its outcome's text.
 */
#include "report/job_sink.h"

std::string_view StateName(StationState state) {
    switch (state) {
    case StationState::kWaiting: return "waiting";
    case StationState::kDownloading: return "downloading";
    case StationState::kDone: return "done";
    case StationState::kFailed: return "failed";
    case StationState::kRemove: return "remove the board";
    }
    return "";
}

std::string_view EndText(const JobEnd& end) { return end.text.empty() ? InfoOf(end.outcome).text : end.text; }
