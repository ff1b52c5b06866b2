#include "song_meter.h"

namespace amplora_gain {
namespace {

class FailedSong final : public MeasuredSong {
public:
    explicit FailedSong(std::string error) { result_.error = std::move(error); }
    const SongMeasurement &result() const override { return result_; }

private:
    SongMeasurement result_;
};

}  // namespace

std::unique_ptr<MeasuredSong> measure_song(const std::string &, MeasureMode) {
    return std::make_unique<FailedSong>("measurement not built");
}

SongMeasurement measure_album(const std::vector<const MeasuredSong *> &) {
    SongMeasurement album;
    album.error = "measurement not built";
    return album;
}

}  // namespace amplora_gain
