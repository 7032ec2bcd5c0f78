#!/bin/sh
# Stands in for the show in the caption check's own test: it ends at once, badly, and says why
# on standard error, which the check is to pass on with the status.
echo "planetshow: starting" >&2
echo "planetshow: cannot go on: the stand-in always stops here" >&2
exit 3
