#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/moved_history_damage_support.hpp"
#include "agent/session/history_store_test_support.hpp"

// Inside the helpers' namespace: a unity build puts this file beside others that name their
// own helpers alike.
namespace brivel::agent::moved_history_testing {
namespace {

using history_testing::readBytes;
using history_testing::writeBytes;

// The shapes of each history a table runs in a checked build, a fixed sample of its whole
// product (each shape reads its log some forty ways on three opens): few enough to keep its
// entry well under two minutes on a loaded machine. An optimised build runs every shape.
constexpr std::size_t kCheckedShapes = 3;

// The segment size the moved histories are written with: 100 keeps a move's base and its
// neighbours in one file, 3 parts them; each runs apart.
class MovedHistoryLinks : public ::testing::TestWithParam<int64_t> {};

TEST_P(MovedHistoryLinks, ALineGivenAnotherEntrysIdLosesOnlyItself) {
  // Every line given the id of every other entry in place, older or newer (a flipped id, or a
  // restored or merged segment file): the entry whose line it was is lost, the other one is read
  // from its own line, and the leaf never moves onto the changed line, also once the person has
  // moved back to an early entry and gone on there.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), [](const MovedHistory& history, const NamedLog& written) {
        std::vector<DamageShape> shapes;
        const auto order = appendOrderOf(history);
        for (const char over : order) {
          for (const char other : order) {
            if (other == over) continue;
            const auto id = written.ids.at(other).rawValue;
            shapes.emplace_back(std::string(1, over) + " given the id of " + std::string(1, other),
                                [=](const NamedLog& damaged) {
                                  editLine(damaged, over,
                                           [&](std::string& text) { text = withId(text, id); });
                                  return std::string(1, over);
                                });
          }
        }
        return shapesToRun(std::move(shapes), 89, kCheckedShapes);
      },
      true);
}

// A line as a torn copy holds it: cut in half, cut just after its parent, or with the name of
// its event garbled.
std::vector<std::pair<std::string, std::function<std::string(std::string)>>> tornCopies() {
  return {
      {"cut in half", [](std::string text) { return text.substr(0, text.size() / 2); }},
      {"cut after its parent",
       [](std::string text) {
         const auto at = text.find("\"parentId\":\"");
         if (at == std::string::npos) return text.substr(0, text.size() / 2);
         return text.substr(0, text.find('"', at + 12) + 1);
       }},
      {"with its event key garbled",
       [](std::string text) {
         text[3] = text[3] == 'X' ? 'Y' : 'X';
         return text;
       }},
  };
}

TEST_P(MovedHistoryLinks, ATornCopyOfANewerLineWhoseOriginalIsLostLosesOnlyBoth) {
  // A restored or merged segment file holding a newer segment's line, torn or garbled, over an
  // older line or at its segment's end, and the newer entry's own line lost too (zeroed, or
  // removed whole): the copy's links are another entry's and lead nowhere it may go.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), [](const MovedHistory&, const NamedLog& written) {
        std::vector<DamageShape> shapes;
        const auto files = segmentFiles(written.root);
        for (const auto& [copied, copiedId] : written.ids) {
          const auto source = findLine(written, copiedId);
          const auto sourceIndex =
              std::find(files.begin(), files.end(), source.file) - files.begin();
          for (const auto& [how, makeCopy] : tornCopies()) {
            const auto copy = makeCopy(source.text());
            for (const bool isZeroed : {true, false}) {
              const auto loseOriginal = [=, name = copied](const NamedLog& damaged) {
                if (isZeroed) {
                  zeroLine(damaged, name);
                } else {
                  removeLine(damaged, name);
                }
              };
              const auto lost = std::string(isZeroed ? ", its line zeroed" : ", its line removed");
              for (std::ptrdiff_t older = 0; older < sourceIndex; ++older) {
                const auto target = files[static_cast<std::size_t>(older)].filename();
                shapes.emplace_back(
                    std::string(1, copied) + " " + how + " added to the end of " +
                        target.string() + lost,
                    [=, name = copied](const NamedLog& damaged) {
                      loseOriginal(damaged);
                      const auto file = damaged.root / target;
                      writeBytes(file, readBytes(file) + copy + "\n");
                      return std::string(1, name);
                    });
                for (const auto& [over, overId] : written.ids) {
                  if (findLine(written, overId).file.filename() != target) continue;
                  shapes.emplace_back(
                      std::string(1, copied) + " " + how + " over " + std::string(1, over) + lost,
                      [=, name = copied, overName = over](const NamedLog& damaged) {
                        loseOriginal(damaged);
                        editLine(damaged, overName, [&](std::string& text) { text = copy; });
                        return std::string{name, overName};
                      });
                }
              }
            }
          }
        }
        return shapesToRun(std::move(shapes), 89, kCheckedShapes);
      });
}

TEST_P(MovedHistoryLinks, ADamagedLineShowingNoParentIsNoRoot) {
  // A damaged line whose parent member is gone (its event garbled too, so that it does not
  // decode) still stood under its parent: it loses only itself, alone or with the line after it
  // damaged too, and never cuts off what came before it.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), [](const MovedHistory& history, const NamedLog&) {
        std::vector<DamageShape> shapes;
        const auto order = appendOrderOf(history);
        const auto withoutParent = [](std::string& text) {
          const auto at = text.find(",\"parentId\":\"");
          if (at != std::string::npos) text.erase(at, text.find('"', at + 13) + 1 - at);
          text[3] = text[3] == 'X' ? 'Y' : 'X';
        };
        for (std::size_t at = 0; at < order.size(); ++at) {
          const char name = order[at];
          shapes.emplace_back(std::string(1, name) + " without its parent",
                              [=](const NamedLog& damaged) {
                                editLine(damaged, name, withoutParent);
                                return std::string(1, name);
                              });
          if (at + 1 == order.size()) continue;
          const char next = order[at + 1];
          shapes.emplace_back(std::string(1, name) + " without its parent, " +
                                  std::string(1, next) + " cut inside its event",
                              [=](const NamedLog& damaged) {
                                editLine(damaged, next,
                                         [](std::string& text) { text.erase(20); });
                                editLine(damaged, name, withoutParent);
                                return std::string{name, next};
                              });
        }
        return shapesToRun(std::move(shapes), 89, kCheckedShapes);
      });
}

TEST_P(MovedHistoryLinks, AGarbledCopyOfAnOlderLineWithItsIdGarbledLosesOnlyWhatItCovers) {
  // An older segment's line copied into a newer one, its event key and one character of its id
  // garbled: it shows a parent but no entry of its own, so it stands for no lost line, over a
  // newer line (which alone is lost) or added at the newer segment's end (nothing is lost).
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), [](const MovedHistory&, const NamedLog& written) {
        std::vector<DamageShape> shapes;
        const auto files = segmentFiles(written.root);
        for (const auto& [copied, copiedId] : written.ids) {
          const auto source = findLine(written, copiedId);
          auto copy = source.text();
          copy[3] = copy[3] == 'X' ? 'Y' : 'X';
          copy[copy.rfind("},\"id\":\"") + 10] = 'X';
          const auto sourceIndex =
              std::find(files.begin(), files.end(), source.file) - files.begin();
          for (auto newer = static_cast<std::size_t>(sourceIndex) + 1; newer < files.size();
               ++newer) {
            const auto target = files[newer].filename();
            shapes.emplace_back(
                std::string(1, copied) + " garbled, added to the end of " + target.string(),
                [=](const NamedLog& damaged) {
                  const auto file = damaged.root / target;
                  writeBytes(file, readBytes(file) + copy + "\n");
                  return std::string();
                });
            for (const auto& [over, overId] : written.ids) {
              if (findLine(written, overId).file.filename() != target) continue;
              shapes.emplace_back(
                  std::string(1, copied) + " garbled, over " + std::string(1, over),
                  [=, overName = over](const NamedLog& damaged) {
                    editLine(damaged, overName, [&](std::string& text) { text = copy; });
                    return std::string(1, overName);
                  });
            }
          }
        }
        return shapesToRun(std::move(shapes), 89, kCheckedShapes);
      });
}

INSTANTIATE_TEST_SUITE_P(SegmentSizes, MovedHistoryLinks, ::testing::Values(100, 3),
                         [](const auto& info) { return "of" + std::to_string(info.param); });

}  // namespace
}  // namespace brivel::agent::moved_history_testing
