#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/harness/event_log_damage_support.hpp"
#include "agent/session/history_store_test_support.hpp"

// Inside the helpers' namespace: a unity build puts this file beside others that name their
// own helpers alike.
namespace brivel::agent::event_log_damage_testing {
namespace {

using history_testing::readBytes;
using history_testing::writeBytes;

// A sanitized build runs a fixed sample of each part of a table (each case reads its log some
// forty ways on three opens), as many in all as three of each history took: few enough to keep
// each entry well under two minutes on a loaded machine. An optimised build runs every case.
constexpr std::size_t kCheckedShapes = 2;

// Loses what names the entry of `name` by its id after its line: the line after it in its file,
// removed whole (its child's, or its segment's footer), else the manifest's record of it as its
// segment's last entry. Gives the entry whose line was removed, if any.
std::string loseWhatNamesItsId(const NamedLog& log, char name) {
  auto line = findLine(log, log.ids.at(name));
  const auto next = line.end + 1;
  if (const auto end = line.bytes.find('\n', next); end != std::string::npos) {
    const auto lost = entryOfLine(log, std::string_view(line.bytes).substr(next, end - next));
    line.bytes.erase(next, end + 1 - next);
    writeBytes(line.file, line.bytes);
    return lost ? std::string(1, *lost) : std::string();
  }
  auto manifest = readBytes(log.root / "manifest.json");
  const auto member = "\"lastEventId\":\"" + log.ids.at(name).rawValue + "\"";
  if (const auto at = manifest.find(member); at != std::string::npos) {
    manifest.replace(at, member.size(), "\"lastEventId\":null");
    writeBytes(log.root / "manifest.json", manifest);
  }
  return {};
}

class MovedHistoryLinks : public ::testing::TestWithParam<TablePart> {};

TEST_P(MovedHistoryLinks, ALineGivenAnotherEntrysIdLosesOnlyItself) {
  // Every line given the id of every other entry in place, older or newer (a flipped id, or a
  // restored or merged segment file): the entry whose line it was is lost, the other one is read
  // from its own line, and the leaf never moves onto the changed line, also once the person has
  // moved back to an early entry and gone on there. So also where nothing names the changed
  // line's own id any more (the line after it removed, or the manifest's record of it as its
  // segment's last entry lost), which loses that line's entry too: the other entry's line is
  // still the one its records place.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), kCheckedShapes, [](const MovedHistory& history, const WrittenHistory& written) {
        std::vector<DamageShape> shapes;
        const auto order = appendOrderOf(history);
        for (const char over : order) {
          for (const char other : order) {
            if (other == over) continue;
            const auto id = written.log.ids.at(other).rawValue;
            shapes.emplace_back(std::string(1, over) + " given the id of " + std::string(1, other),
                                [=](const WrittenHistory& damaged) {
                                  editLine(damaged.log, over,
                                           [&](std::string& text) { text = withId(text, id); });
                                  return std::string(1, over);
                                });
            // Where the line after it is the other entry's own, nothing is left of that entry but
            // the changed line: it is read as that entry.
            if (nextInFile(written.log, over) == other) continue;
            shapes.emplace_back(std::string(1, over) + " given the id of " + std::string(1, other) +
                                    ", what names its own id lost",
                                [=](const WrittenHistory& damaged) {
                                  const auto lost = loseWhatNamesItsId(damaged.log, over);
                                  editLine(damaged.log, over,
                                           [&](std::string& text) { text = withId(text, id); });
                                  return std::string(1, over) + lost;
                                });
          }
        }
        return shapes;
      },
      true);
}

TEST_P(MovedHistoryLinks, ATornCopyOfANewerLineWhoseOriginalIsLostLosesOnlyBoth) {
  // A restored or merged segment file holding a newer segment's line, torn or garbled, over an
  // older line or at its segment's end, and the newer entry's own line lost too (zeroed, or
  // removed whole): the copy's links are another entry's and lead nowhere it may go.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), kCheckedShapes, [](const MovedHistory&, const WrittenHistory& written) {
        std::vector<DamageShape> shapes;
        const auto files = segmentFiles(written.log.root);
        for (const auto& [copied, copiedId] : written.log.ids) {
          const auto source = findLine(written.log, copiedId);
          const auto sourceIndex =
              std::find(files.begin(), files.end(), source.file) - files.begin();
          for (const auto& [how, makeCopy] : tornCopies()) {
            const auto copy = makeCopy(source.text());
            for (const bool isZeroed : {true, false}) {
              const auto loseOriginal = [=, name = copied](const WrittenHistory& damaged) {
                if (isZeroed) {
                  zeroLine(damaged.log, name);
                } else {
                  removeLine(damaged.log, name);
                }
              };
              const auto lost = std::string(isZeroed ? ", its line zeroed" : ", its line removed");
              for (std::ptrdiff_t older = 0; older < sourceIndex; ++older) {
                const auto target = files[static_cast<std::size_t>(older)].filename();
                shapes.emplace_back(
                    std::string(1, copied) + " " + how + " added to the end of " +
                        target.string() + lost,
                    [=, name = copied](const WrittenHistory& damaged) {
                      loseOriginal(damaged);
                      const auto file = damaged.log.root / target;
                      writeBytes(file, readBytes(file) + copy + "\n");
                      return std::string(1, name);
                    });
                for (const auto& [over, overId] : written.log.ids) {
                  if (findLine(written.log, overId).file.filename() != target) continue;
                  shapes.emplace_back(
                      std::string(1, copied) + " " + how + " over " + std::string(1, over) + lost,
                      [=, name = copied, overName = over](const WrittenHistory& damaged) {
                        loseOriginal(damaged);
                        editLine(damaged.log, overName, [&](std::string& text) { text = copy; });
                        return std::string{name, overName};
                      });
                }
              }
            }
          }
        }
        return shapes;
      });
}

TEST_P(MovedHistoryLinks, ADamagedLineShowingNoParentIsNoRoot) {
  // A damaged line whose parent member is gone (its event garbled too, so that it does not
  // decode) still stood under its parent: it loses only itself, alone or with the line after it
  // damaged too, and never cuts off what came before it.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), kCheckedShapes, [](const MovedHistory& history, const WrittenHistory&) {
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
                              [=](const WrittenHistory& damaged) {
                                editLine(damaged.log, name, withoutParent);
                                return std::string(1, name);
                              });
          if (at + 1 == order.size()) continue;
          const char next = order[at + 1];
          shapes.emplace_back(std::string(1, name) + " without its parent, " +
                                  std::string(1, next) + " cut inside its event",
                              [=](const WrittenHistory& damaged) {
                                editLine(damaged.log, next,
                                         [](std::string& text) { text.erase(20); });
                                editLine(damaged.log, name, withoutParent);
                                return std::string{name, next};
                              });
        }
        return shapes;
      });
}

TEST_P(MovedHistoryLinks, AGarbledCopyOfAnOlderLineWithItsIdGarbledLosesOnlyWhatItCovers) {
  // An older segment's line copied into a newer one, its event key and one character of its id
  // garbled: it shows a parent but no entry of its own, so it stands for no lost line, over a
  // newer line (which alone is lost) or added at the newer segment's end (nothing is lost).
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), kCheckedShapes, [](const MovedHistory&, const WrittenHistory& written) {
        std::vector<DamageShape> shapes;
        const auto files = segmentFiles(written.log.root);
        for (const auto& [copied, copiedId] : written.log.ids) {
          const auto source = findLine(written.log, copiedId);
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
                [=](const WrittenHistory& damaged) {
                  const auto file = damaged.log.root / target;
                  writeBytes(file, readBytes(file) + copy + "\n");
                  return std::string();
                });
            for (const auto& [over, overId] : written.log.ids) {
              if (findLine(written.log, overId).file.filename() != target) continue;
              shapes.emplace_back(
                  std::string(1, copied) + " garbled, over " + std::string(1, over),
                  [=, overName = over](const WrittenHistory& damaged) {
                    editLine(damaged.log, overName, [&](std::string& text) { text = copy; });
                    return std::string(1, overName);
                  });
            }
          }
        }
        return shapes;
      });
}

INSTANTIATE_TEST_SUITE_P(SegmentSizes, MovedHistoryLinks,
                         ::testing::ValuesIn(tableParts(kTableParts)), nameOfPart);

}  // namespace
}  // namespace brivel::agent::event_log_damage_testing
