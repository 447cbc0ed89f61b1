#include "parallel_batch.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "batch.h"
#include "messages.h"
#include "platform.h"
#include "png_writer.h"

namespace texmill {

namespace {

// One conversion's gate decisions, left for the release. Positions are
// marks in the file's held output: what was printed before the claim,
// before the PNG was handed over, and when the conversion ended.
struct DeferredConversion {
  FileState state;
  size_t claimAt = 0;
  size_t placeAt = 0;
  size_t endAt = 0;
  PendingPng png;  // pending when the conversion wrote its PNG
};

// What a file's work left behind: its output, its deferred decisions and
// whether it succeeded as far as the work could tell.
struct FileResult {
  HeldOutput output;
  std::vector<DeferredConversion> conversions;
  bool succeeded = false;
};

// The gate of a file converted beside others: it lets every claim pass and
// keeps every PNG pending, noting where in the output each decision falls,
// so that the release can make the decisions in file order.
class DeferredGate : public OutputGate {
 public:
  DeferredGate(FileResult *result, const std::function<void()> &waitForTurn)
      : result_(result), waitForTurn_(waitForTurn) {}

  // Making a folder is the one change outside temporary files that a file
  // makes before its release. A folder made early could take the place of a
  // PNG an earlier file puts there; only a name ending in ".png" (in any
  // case, as some file systems compare names) can be such a place, and only
  // making one of those waits until every earlier file is released.
  void MakeFolder(const std::string &path) override {
    if (EndsWithNoCase(path, ".png") && !IsDirectory(path)) waitForTurn_();
    MakeDirectory(path);
  }

  bool Claim(const FileState &state) override {
    DeferredConversion conversion;
    conversion.state = state;
    // The stream belongs to the file's work and is gone by the release.
    conversion.state.source.stream = nullptr;
    conversion.claimAt = result_->output.Mark();
    result_->conversions.push_back(std::move(conversion));
    return true;
  }
  bool Place(const FileState &, PendingPng png) override {
    DeferredConversion &conversion = result_->conversions.back();
    conversion.placeAt = result_->output.Mark();
    conversion.png = std::move(png);
    return true;
  }
  void Close() override {
    result_->conversions.back().endAt = result_->output.Mark();
  }

 private:
  FileResult *result_;
  const std::function<void()> &waitForTurn_;
};

void HoldLibpngLine(void *context, const char *line) {
  static_cast<HeldOutput *>(context)->Append(HeldStream::kErrorUnflushed,
                                             line, std::strlen(line));
}

// Holds libpng's messages on this thread in output while it lives.
class HoldLibpngMessages {
 public:
  explicit HoldLibpngMessages(HeldOutput *output) {
    SetPngMessageCallback(HoldLibpngLine, output);
  }
  ~HoldLibpngMessages() { SetPngMessageCallback(nullptr, nullptr); }
  HoldLibpngMessages(const HoldLibpngMessages &) = delete;
  HoldLibpngMessages &operator=(const HoldLibpngMessages &) = delete;
};

std::unique_ptr<FileResult> RunHeld(const FileWork &work, size_t index,
                                    const std::function<void()> &waitForTurn) {
  auto result = std::make_unique<FileResult>();
  HoldOutput hold(&result->output);
  HoldLibpngMessages holdLibpng(&result->output);
  DeferredGate gate(result.get(), waitForTurn);
  result->succeeded = work(index, &gate);
  return result;
}

// Prints a file's output and makes its gate's decisions, as a
// one-at-a-time run would have at this point: a refused claim prints the
// refusal in place of everything the conversion printed, a failed placement
// the error in place of what followed it. Returns whether the file
// succeeded.
bool Release(FileResult *result, RunOutputs *outputs) {
  bool succeeded = result->succeeded;
  const HeldOutput &output = result->output;
  size_t position = 0;
  for (DeferredConversion &conversion : result->conversions) {
    output.Release(position, conversion.claimAt);
    position = conversion.claimAt;
    if (!ClaimOutput(conversion.state, *outputs)) {
      succeeded = false;
      position = conversion.endAt;
      continue;
    }
    if (!conversion.png.pending()) continue;
    output.Release(position, conversion.placeAt);
    position = conversion.placeAt;
    if (!PlaceOutput(conversion.state, &conversion.png, outputs)) {
      succeeded = false;
      position = conversion.endAt;
    }
  }
  output.Release(position, output.size());
  return succeeded;
}

// How many files each thread may have taken and not yet released: a thread
// that finished a file goes on with the next while an earlier, slower one
// is still being converted, instead of waiting for it. With files of very
// different sizes, one file per thread would leave threads idle much of the
// time.
constexpr size_t kFilesHeldPerThread = 4;

bool RunOneAfterAnother(size_t count, const FileWork &work,
                        RunOutputs *outputs) {
  ImmediateGate gate(outputs);
  bool allSucceeded = true;
  for (size_t i = 0; i < count; ++i)
    if (!work(i, &gate)) allSucceeded = false;
  return allSucceeded;
}

}  // namespace

bool RunInParallel(size_t count, int threads, const FileWork &work,
                   RunOutputs *outputs) {
  if (threads <= 1) return RunOneAfterAnother(count, work, outputs);
  const size_t workers = threads > 0 ? static_cast<size_t>(threads) : 1;
  const size_t window = workers * kFilesHeldPerThread;
  std::mutex mutex;
  std::condition_variable roomInWindow;  // workers wait for it, or their turn
  std::condition_variable fileDone;      // the releasing thread waits
  // The files taken and not yet released, file i at i % window.
  std::vector<std::unique_ptr<FileResult>> inFlight(window);
  size_t next = 0;      // the next file to take
  size_t released = 0;  // the files released so far

  const auto worker = [&] {
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex);
        roomInWindow.wait(lock, [&] {
          return next >= count || next < released + window;
        });
        if (next >= count) return;
        index = next++;
      }
      // Until every file before this one is released.
      const std::function<void()> waitForTurn = [&, index] {
        std::unique_lock<std::mutex> lock(mutex);
        roomInWindow.wait(lock, [&] { return released == index; });
      };
      std::unique_ptr<FileResult> result = RunHeld(work, index, waitForTurn);
      {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight[index % window] = std::move(result);
      }
      fileDone.notify_one();
    }
  };

  std::vector<std::thread> pool;
  for (size_t i = 0; i < workers; ++i) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error &) {
      break;  // go on with the threads there are
    }
  }

  // Not even one thread: one file after another on this one.
  if (pool.empty()) return RunOneAfterAnother(count, work, outputs);

  bool allSucceeded = true;

  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<FileResult> result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      fileDone.wait(lock, [&] { return inFlight[i % window] != nullptr; });
      result = std::move(inFlight[i % window]);
    }
    if (!Release(result.get(), outputs)) allSucceeded = false;
    // Any PNG of the file that was not placed is removed here.
    result.reset();
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++released;
    }
    roomInWindow.notify_all();
  }
  for (std::thread &thread : pool) thread.join();
  return allSucceeded;
}

}  // namespace texmill
