# Run as a test in place of one that needs a tool this machine lacks: it fails with a message,
# so the missing check shows as a failure rather than leaving the run without it.
# usage: cmake -DTOOL=name -DPACKAGE=debian-package -DCHECK=what -P missing_tool.cmake
message(FATAL_ERROR "${TOOL} was not found when the build was configured, so ${CHECK} cannot run. "
                    "Install the Debian package ${PACKAGE} (scripts/setup.sh does) and configure again.")
