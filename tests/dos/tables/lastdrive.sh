# LASTDRIVE=Z: DOS keeps 26 letters, and the same drives are found.

config LASTDRIVE=Z
. "$TABLES/drives.sh"
