// zhost analyse: a sound file through the analyser plug-in zorvandescriptor~, one CSV row per
// frame.
#ifndef ZHOST_ANALYSE_H
#define ZHOST_ANALYSE_H

namespace zhost {

// The arguments after "analyse"; returns the process exit status (0 success, 1 failure of the
// analysis or of a file, 2 bad command line).
int analyse_main(int argc, char **argv);

}  // namespace zhost

#endif
