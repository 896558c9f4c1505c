# break.sh with BREAK=ON: DOS looks for Ctrl-C at every call it is given.

config BREAK=ON
. "$(dirname "${BASH_SOURCE[0]}")/break.sh"
