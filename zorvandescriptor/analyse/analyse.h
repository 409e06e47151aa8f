// zhost analyse: a sound file through the analyser plug-in zorvandescriptor~, one CSV row per
// frame. zhost runs it as "zhost analyse ..."; tests and benchmarks call it in-process.
#ifndef ZORVANDESCRIPTOR_ANALYSE_ANALYSE_H
#define ZORVANDESCRIPTOR_ANALYSE_ANALYSE_H

namespace zdanalyse {

// The arguments after "analyse"; returns the process exit status (0 success, 1 failure of the
// analysis or of a file, 2 bad command line).
int analyse_main(int argc, char **argv);

}  // namespace zdanalyse

#endif
