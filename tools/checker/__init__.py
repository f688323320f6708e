"""The checker of other versions of the three programs. tools/compare.py
reads the command line and calls these modules in order; each module's
first lines say what it owns:

  versions     the versions named: found, compiled, or why they cannot be
  sessions     the sessions: the dialogue cases and the random ones
  groups       the four groups, defined once, and what makes a session one
  menu         each program's menu: which options read answers, and when
  runs         the one way a program is run on a session (ours, versions, tests)
  proc         what /proc tells of a process: where it waits, its time
  processes    the lives of the checker's children and of its scratch folder
  sandbox      the sandbox and the limits every run of a version goes through
  sandbox_rules  the sandbox's files, scratch and, under root, its runs' user
  launcher     what starts each run inside a sandbox (run there, not imported)
  checks       the groups run by ours and every version: the results
  differences  the kind of a difference, decided once, with its facts
  shrink       the search for the smallest session that differs so
  places       where in a version's source to look, from its runs' coverage
  placing      the places of each failing group: the build, its runs, the ranking
  report       every output's words: the text report, the table, the JSON
  grades       points and scores, the CSV, the files handed back, results.json
  page         the page of the class, for a browser
  progress     the line that shows how far a check has got, on a terminal
"""
