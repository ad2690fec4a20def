# Sourced by the test scripts: $py is the Python interpreter for their checks and oracles. Debian's,
# which install-deps.sh gives the modules they import; python3 on PATH only where it is missing.
# One found first on PATH (a version manager's shim) may lack those modules, and its start alone
# can cost seconds.
if [[ -x /usr/bin/python3 ]]; then
  py=/usr/bin/python3
else
  py=python3
fi
