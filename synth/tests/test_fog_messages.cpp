// fog~ in random patches with messages between the vectors, sample for sample as the record
// (fog_messages_record.h) says: a message never changes what a grain asked for before it
// plays. ZORVAN_WRITE_RECORD=<file> writes the lines to <file> instead.
#include "message_patches.h"
#include "fog_messages_record.h"

namespace {

TEST(FogMessages, RandomPatchesPlayAsRecorded) {
  std::vector<std::string> got;
  for (int k = 0; k < 200; ++k) got.push_back(message_patches::fog_patch(k));
  zorvan::testing::compareWithRecord("ZORVAN_WRITE_RECORD", "kFogMessages", got, kFogMessages,
                                     sizeof kFogMessages / sizeof kFogMessages[0]);
}

}  // namespace
