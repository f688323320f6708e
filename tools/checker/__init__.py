"""The checker of other versions of the three programs. tools/compare.py
reads the command line and calls these modules in order; each module's
first lines say what it owns:

  versions         the versions named: found, compiled, or why they cannot be
  compiling        the compiler and the tools on a build, run bounded and confined: input,
                   limits, sandbox, words
  sessions         the sessions: the dialogue cases and the random ones
  groups           the groups (four of a behaviour, and exact-text), defined once, how
                   each judges a run, and what makes a session one
  menu             each program's menu: which options read answers, and when
  runs             the one way a program is run on a session (ours, versions, tests)
  run_loop         the one thread that takes every run's turns: no lock shared by many loops
  outcomes         what a run showed: how it ended, whether it differs, the spinner's rule
  sinks            where a run's output goes: kept whole, or watched against ours
  pacing           the pace of a session's answers, and the telling of a held prompt
  proc             what /proc tells of a process: where it waits, its time, its children
  processes        the lives of the checker's children and of its scratch folder
  removal          the removal of a folder a version wrote in, which never fails
  sandbox          the sandbox every run of a version goes through: Sandbox, the
                   compiler's command, a shared folder given under root
  sandbox_policy   the sandbox's policy, pure: the limits, bwrap's rules, the runs'
                   user under root and its seccomp filter
  sandbox_host     what the machine offers the sandbox: its tools, whether it works
  running_sandbox  bwrap started with the launcher, and the socket's messages
  sandbox_children the runs a Sandbox starts, driven as a Popen
  launcher         what starts each run inside a sandbox (run there, not imported)
  checks           what the steps share: the runs' Context, the Pool, a Check (a session
                   with ours' run of it), a version's run of a Check, the budget
  our_runs         step 1: our program on every session, the Checks; where ours reads
  version_runs     step 2: every Check run by every version, the budget spent, each
                   group's counts and first Difference (a Checked a version)
  differences      the kind of a difference, decided once, with its facts
  ours_facts       what ours read and what ours' stack held where the outputs part,
                   and which of ours' choices a difference falls on
  smaller_sessions step 3: each failing group's first session made smaller, its
                   candidates run by ours and the version, the smallest run once more
                   with its output kept whole
  shrink           the search for the smallest session that differs so
  places_step      step 4: the places of each failing group: the build, its runs, the ranking
  coverage_build   a version built for coverage, its tools, what its runs left read
  coverage_parsing the coverage tool's text, a signal's backtrace, the symbolizer's rows
  leftovers        what a run left in its folder, read without trusting it
  spectra          what a run of the build went through: its lines, where a signal stopped it
  source_tokens    the C source's tokens, its literals, a literal as printf prints it
  ranking          the places to look at, ranked from the spectra and the sources' text
  mutants          the candidate lines' mutants built once, run in the sandbox, their
                   scores for the places, and the fix when one edit is enough
  mutant_edits     a mutant's edit on the source's tokens, and the one build's text
  results          each version's result, put together from the steps' values once they
                   are over: what every output is drawn from (the one reader of those)
  sentences        every sentence said of a version, each written once
  ours_sentences   those of what ours read and held, and of ours' choice
  class_faults     what the class gets wrong: the versions' first differences, grouped
  similarity       similar submissions: each pair of sources' fingerprints shared, a hint
  report           the text report, the table and the JSON, laid out
  grades           what a group is worth, the CSV, the files handed back, results.json
  handed_back      the file handed back to a student: its layout, its plain words
  whole_outputs    a smallest session's whole outputs, ours and yours, as each output
                   lays them out
  page             the page of the class, for a browser, laid out
  progress         the line that shows how far a check has got, on a terminal
"""
