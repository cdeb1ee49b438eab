/*
 * Times server lines or hosts with parallel echoes, and measures downloads of a test file. Both
 * jobs follow one pattern: a shared record is captured by the callbacks of each request, which add
 * their figures and count themselves finished, and the last one reports the totals. The record
 * lives as long as a callback holds it, so batches and test runs keep separate figures even when
 * they overlap.
 */
#include "BaseViewModel/SpeedDownloadViewModel.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "service/QBNetworkClient.h"

#include <QFile>

#include <memory>

// The rule-file half adds its own initialisation here.
SpeedDownloadViewModel::SpeedDownloadViewModel() = default;

SpeedDownloadViewModel::~SpeedDownloadViewModel() = default;

// ---- Line delays ----

namespace {

// The counters of one batch, alive while any of its echoes is pending.
struct PingBatch {
    size_t count = 0;
    // Counts replies and failures alike, so a batch with failed echoes still completes.
    size_t finished = 0;
    double total = 0;
};

// The text handed to the pinger: the host behind "http://" unless it already names a scheme; the
// pinger drops the scheme again, so the bare host is echoed.
std::string pingUrlText(const std::string& host) {
    return host.find("http") == std::string::npos ? "http://" + host : host;
}

} // namespace

template <class Item, class OnePing>
void SpeedDownloadViewModel::pingEach(const std::vector<Item>& items, int32_t tag,
                                      std::function<std::string(const Item&)> hostOf, OnePing completeOnePing,
                                      CompleteAllPing completeAllPing) {
    if (items.empty())
        return;
    auto batch = std::make_shared<PingBatch>();
    // Set before the first echo starts, so the comparison in finish cannot match too early.
    batch->count = items.size();
    for (const Item& item : items) {
        auto finish = [batch, completeAllPing] {
            if (++batch->finished == batch->count && completeAllPing)
                completeAllPing(batch->total);
        };
        // The item is captured by value, because the caller's vector may be gone when the reply
        // comes.
        auto success = [batch, item, completeOnePing, finish](int32_t, double seconds) {
            if (completeOnePing)
                completeOnePing(item, std::nullopt, seconds);
            // Added before finish(), so the last reply is part of the reported total. With echoes
            // of 0.04 s, a failure and 0.06 s, the total is 0.10 and the count reaches 3; an
            // average over the replies needs the caller's own count of them.
            batch->total += seconds;
            finish();
        };
        auto failure = [item, completeOnePing, finish](const PingError& error, int32_t, double seconds) {
            if (completeOnePing)
                completeOnePing(item, error, seconds);
            finish();
        };
        client().pingHost(pingUrlText(hostOf(item)), kPingTimeoutInterval, tag, success, failure);
    }
}

void SpeedDownloadViewModel::pingServerLineArray(const std::vector<ServerLineInfo>& lines, int32_t tag,
                                                 CompleteOnePing completeOnePing, CompleteAllPing completeAllPing) {
    // Item is named explicitly because it cannot be deduced from a lambda passed for the
    // std::function parameter. A line without a host goes in as an empty text and still counts in
    // the batch.
    pingEach<ServerLineInfo>(
        lines, tag, [](const ServerLineInfo& line) { return line.host().value_or(""); }, std::move(completeOnePing),
        std::move(completeAllPing));
}

void SpeedDownloadViewModel::pingHostArray(const std::vector<std::string>& hosts, int32_t tag,
                                           CompleteOneHostPing completeOnePing, CompleteAllPing completeAllPing) {
    pingEach<std::string>(
        hosts, tag, [](const std::string& host) { return host; }, std::move(completeOnePing),
        std::move(completeAllPing));
}

// ---- Speed test ----

namespace {

// The figures of one speed test, alive while any of its downloads is pending.
struct SpeedTestRun {
    std::vector<std::string> urls;
    size_t finished = 0;
    int64_t totalBytes = 0;
    // Sum of the downloads' own durations, not elapsed time: two overlapping downloads of 3 s each
    // give 6.
    double totalSeconds = 0;
    std::optional<SpeedDownloadViewModel::TimePoint> earliestStart;
};

} // namespace

void SpeedDownloadViewModel::speedTestWithType(int32_t, SpeedTestCompletion completion) {
    auto run = std::make_shared<SpeedTestRun>();
    run->urls = speedTestUrls();
    for (size_t index = 0; index < run->urls.size(); ++index) {
        std::string path = speedTestFilePath(int(index));
        auto success = [this, run, completion, path](bool moved, int64_t bytes, TimePoint start, TimePoint end,
                                                     double seconds) {
            // Downloads may finish in another order than they started, so the smallest start is
            // kept; the reported end is that of the download finishing last.
            if (!run->earliestStart || start < *run->earliestStart)
                run->earliestStart = start;
            ++run->finished;
            run->totalSeconds += seconds;
            run->totalBytes += bytes;
            if (run->finished == run->urls.size() && completion)
                completion(true, run->urls, run->totalBytes, run->earliestStart, end, run->totalSeconds);
            // Removed only after the completion has run, and only if the download was moved to
            // this path.
            if (moved)
                QFile::remove(QString::fromStdString(path));
            m_task.reset();
        };
        auto failure = [this, run, completion](const NetworkError&) {
            ++run->finished;
            if (run->finished == run->urls.size() && completion)
                completion(false, std::nullopt, 0, std::nullopt, std::nullopt, 0);
            m_task.reset();
        };
        m_task = client().downloadFileUrl(run->urls[index], kDownloadTimeoutInterval, path, nullptr, success, failure);
    }
}

std::vector<std::string> SpeedDownloadViewModel::speedTestUrls() {
    std::string host = platform::Bundle::mainBundle().setting("SpeedTestHost");
    if (host.find("://") == std::string::npos)
        host = "http://" + host;
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return {host + "/speedtest.jpg"};
}

std::string SpeedDownloadViewModel::speedTestFilePath(int index) {
    // The index gives each download of a run its own file; later runs reuse the same names.
    return platform::productDirectory() + "/speedtest" + std::to_string(index) + "_image.png";
}
