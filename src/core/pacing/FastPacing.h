#pragma once
// The fast pacing (下完立即下一首): rows are taken in list order as download
// slots free (同时下载: 1 to 4 at once). Track pages are read ahead in as many
// hidden pages as there are slots, and one more, so that a link is ready
// whenever a slot frees: with N slots, N downloads run whenever N rows are
// left. A page is looked at five times a second, and the interval only bounds
// how long a row may wait for its link; a row that shows none is passed and
// left waiting.

#include "core/pacing/RowPacing.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class QWebEngineProfile;

namespace zd {

class FastPacing : public RowPacing {
    Q_OBJECT
public:
    FastPacing(RunContext& run, QWebEngineProfile* profile, QObject* parent = nullptr);
    ~FastPacing() override;
    void begin(const Text& startMessage) override;
    void halt() override;

private:
    struct Reader {
        TrackPageReader* reader;
        std::unique_ptr<PeriodTimer> poll; // null for the run's main page, polled by 苇歌时钟
    };

    int slotCount() const;
    void pump();
    void takeTurns();
    void startReads();
    int nextRowToRead();
    void onLinkRead(qint64 rowId, const MediaLinkRead& read);

    std::vector<Reader> readers_;
    std::set<int64_t> reading_;             // rows whose page is being read
    std::map<int64_t, MediaLinkRead> read_; // rows read, waiting for their turn: without an answer they are passed
    std::set<int64_t> taken_;               // rows this run has read or is reading
    bool scanFromCursor_ = false;           // the cursor's own row is still to be taken (a fresh start)
    bool active_ = false;
    bool passedLast_ = false;
    bool pumping_ = false;
    bool pumpAgain_ = false;
};

} // namespace zd
