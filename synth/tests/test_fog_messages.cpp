// fog~ in random patches with messages between the vectors, sample for sample as the record
// (recorded_fog_messages.inc) says: a message never changes what a grain asked for before it
// plays. ZORVAN_SYNTH_RECORD=<file> writes the lines to <file> instead.
#include "message_patches.h"
#include "recorded_fog_messages.inc"

namespace {

TEST(FogMessages, RandomPatchesPlayAsRecorded) {
  std::vector<std::string> got;
  for (int k = 0; k < 200; ++k) got.push_back(message_patches::fog_patch(k));
  zorvan::testing::compareWithRecord("ZORVAN_SYNTH_RECORD", "kFogMessages", got, kFogMessages,
                                     sizeof kFogMessages / sizeof kFogMessages[0]);
}

}  // namespace
