# break.sh with BREAK=ON: DOS looks for Ctrl-C at every call it is given.

config BREAK=ON
. "$TABLES/break.sh"
