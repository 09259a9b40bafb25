#pragma once
// Gain points over the byte positions of a PCM stream, and the in-place scaling that
// ramps the gains linearly from point to point.
//
// No lock of its own: the owner (the audio-file component) guards a list that its
// buffer thread applies while the main thread rebuilds it. ApplyFadeList runs on the
// thread that pulls the buffer and never allocates.

#include <cstdint>
#include <string>
#include <vector>

#include "media/position_list.h"
#include "platform/win/types.h"

// Gains are Q14: 16384 is unity.
constexpr std::int32_t FADE_UNITY = 16384;

struct TMMFadePoint {
  // Bytes of the PCM stream counted from its start.
  std::int64_t Position = 0;
  std::int32_t Volume = 0;
  std::int32_t LeftGain = 0;
  std::int32_t RightGain = 0;
  std::int32_t Spare = 0;
};

class TMMFadeList : public TMMPositionList<TMMFadePoint, &TMMFadePoint::Position> {
 public:
  TMMFadeList() = default;
  std::string ClassName() const override { return "TMMFadeList"; }

  // Appends a point; returns its index.
  std::int32_t Add(const TMMFadePoint& Point);
  void Clear() override;

  // The volume interpolated between the points around Position, continued along the
  // line through the last two points after them; 0 before the first two.
  std::int32_t VolumeAt(std::int64_t Position) const;
  // Stable below 9 points: a point only moves before one of strictly greater position.
  void Sort();

  // EListError "List index out of bounds (<index>)" outside 0..count - 1.
  const TMMFadePoint& GetPoint(std::int32_t Index) const;
  void SetPoint(std::int32_t Index, const TMMFadePoint& Point);

  // Where the stream stands and the gains reached there; ApplyFadeList moves them on.
  // Setting any of them starts the next ramp afresh from there.
  std::int32_t GetCurrentIndex() const { return currentIndex_; }
  void SetCurrentIndex(std::int32_t Value) { StoreCurrent(currentIndex_, Value); }
  std::int64_t GetCurrentPosition() const { return currentPosition_; }
  void SetCurrentPosition(std::int64_t Value) { StoreCurrent(currentPosition_, Value); }
  std::int32_t GetCurrentLeft() const { return currentLeft_; }
  void SetCurrentLeft(std::int32_t Value) { StoreCurrent(currentLeft_, Value); }
  std::int32_t GetCurrentRight() const { return currentRight_; }
  void SetCurrentRight(std::int32_t Value) { StoreCurrent(currentRight_, Value); }

 protected:
  // From another fade list: a copy of every point with its spare field 0.
  void CopyFrom(const std::vector<TMMFadePoint>& Points) override;

 private:
  friend bool ApplyFadeList8(const WAVEFORMATEX*, void*, std::int64_t, TMMFadeList*);
  friend bool ApplyFadeList16(const WAVEFORMATEX*, void*, std::int64_t, TMMFadeList*);
  template <class Traits>
  bool ApplyTo(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes);
  void ForgetRamp() { rampIndex_ = -1; }
  template <class T>
  void StoreCurrent(T& Field, T Value) {
    Field = Value;
    ForgetRamp();
  }

  std::int32_t currentIndex_ = 0;
  std::int64_t currentPosition_ = 0;
  std::int32_t currentLeft_ = FADE_UNITY;
  std::int32_t currentRight_ = FADE_UNITY;
  // Where the ramp towards point rampIndex_ began and its gains there: a ramp spread over
  // several buffers gives the same samples as in one.
  std::int32_t rampIndex_ = -1;
  std::int64_t rampPosition_ = 0;
  std::int32_t rampLeft_ = 0;
  std::int32_t rampRight_ = 0;
};

// Scales Bytes of PCM data in place, starting at the list's current position, ramping the
// left gain (first channel; with more than two, every even one) and the right gain
// (second channel; every odd one) linearly towards each point in turn, so that each gain
// is reached exactly on its point's frame. Bytes after the last point stay as they are.
// True when a sample had to be limited. Only 8- and 16-bit PCM is touched.
bool ApplyFadeList(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, TMMFadeList* List);
bool ApplyFadeList8(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, TMMFadeList* List);
bool ApplyFadeList16(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, TMMFadeList* List);
