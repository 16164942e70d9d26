/*
 * Stands in for sfdisk with a shell script that keeps each disk's partitions as lines of a text
 * file under /.fake/sfdisk. InstallSfdiskFake writes the script, the code under test calls it, and
 * SfdiskCalls returns the arguments of those calls in order. The disk must exist as a file for any
 * change, since its size sets the number of sectors, but the partitions go only into the text
 * file.
 */
#include "sfdisk_fake.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace velmtest {

namespace {

std::string Quote(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each call is logged first, then a nonzero number in sfdisk.status ends it with that status.
// Otherwise listing comes before the signature, deletion and writing. A partition starts at -o if
// given, else -j sectors after the end of the one numbered before it. After -N1 -j2048 -z1000
// (sectors 2048 to 3047), -N2 -j8 -z-1 starts at 2048 + 1000 + 8 = 3056 and takes the rest of the
// disk. Writing a number again replaces its line and moves it to the end of the table.
const char kScript[] = R"SH(printf '%s\n' "$*" >> "$F/sfdisk.calls"
if [ -f "$F/sfdisk.status" ]; then read s < "$F/sfdisk.status"; [ "$s" != 0 ] && exit "$s"; fi
n=""; j=""; z=""; o=""; t=""; list=0; sig=0; del=""; want_del=0; disk=""
for a; do
  if [ "$want_del" = 1 ]; then del="$a"; want_del=0; continue; fi
  case "$a" in
    -l) list=1 ;;
    -N*) n="${a#-N}" ;;
    -j*) j="${a#-j}" ;;
    -z*) z="${a#-z}" ;;
    -o*) o="${a#-o}" ;;
    -t*) t="${a#-t}" ;;
    -M1) sig=1 ;;
    --fast-delete) want_del=1 ;;
    -*) ;;
    *) disk="$a" ;;
  esac
done
name="${disk##*/}"
[ -d "$F/sfdisk" ] || mkdir -p "$F/sfdisk"
table="$F/sfdisk/$name"
# The start and size of partition $1 of the table in prev: "start sectors", or nothing (a
# variable, not a command substitution: that would be a subshell more for each call).
part() {
  prev=
  [ -f "$table" ] || return 0
  while read -r dev s e c rest; do
    [ "$dev" = "/dev/$name$1" ] && { prev="$s $c"; return 0; }
  done < "$table"
}
# The table without partitions $1 to $2 (rewritten in place by the shell itself: the fake is
# called many times a case, and a program more for each call is a process start more).
drop() {
  [ -f "$table" ] || return 0
  kept=
  while IFS= read -r line; do
    set -- "$1" "$2" $line
    p="${3#/dev/$name}"
    if [ "$p" -ge "$1" ] 2>/dev/null && [ "$p" -le "$2" ]; then continue; fi
    kept="$kept$line
"
  done < "$table"
  printf '%s' "$kept" > "$table"
}
if [ "$list" = 1 ]; then
  [ -f "$table" ] || { echo "sfdisk: cannot open $disk" >&2; exit 1; }
  while IFS= read -r line; do
    case "$line" in
      "/dev/$name$n "*) printf '%s\n' "$line"; [ -n "$n" ] && exit 0 ;;
    esac
  done < "$table"
  [ -z "$n" ] || { echo "sfdisk: no partition $n on $disk" >&2; exit 1; }
  exit 0
fi
[ -e "$disk" ] || { echo "sfdisk: cannot open $disk" >&2; exit 1; }
if [ "$sig" = 1 ]; then
  printf '\125\252' | dd of="$disk" bs=1 seek=510 conv=notrunc 2>/dev/null || exit 1
  exit 0
fi
if [ -n "$del" ]; then
  if [ "$del" = -1 ]; then drop 1 128; else drop "${del%:*}" "${del#*:}"; fi
  exit 0
fi
[ -n "$n" ] || exit 0
sectors=$(( $(wc -c < "$disk") / 512 ))
if [ -n "$o" ]; then
  start="$o"
elif [ "$n" = 1 ]; then
  start=$(( ${j:-0} ))
else
  part $((n - 1))
  [ -n "$prev" ] || { echo "sfdisk: no partition $((n - 1)) on $disk" >&2; exit 1; }
  start=$(( ${prev% *} + ${prev#* } + ${j:-0} ))
fi
if [ "$z" = -1 ]; then size=$((sectors - start)); else size="$z"; fi
if [ "$size" -le 0 ] || [ $((start + size)) -gt "$sectors" ]; then
  echo "sfdisk: partition $n does not fit on $disk" >&2; exit 1
fi
drop "$n" "$n"
printf '/dev/%s%s   %12s %12s %12s  %s  x\n' "$name" "$n" "$start" $((start + size - 1)) "$size" "$t" >> "$table"
exit 0
)SH";

}  // namespace

void InstallSfdiskFake(const Sandbox &sb)
{
    // The script logs its call before it makes any folder, so /.fake must be there already.
    sb.Mkdir("/.fake/sfdisk");
    // R and F go ahead of the fixed text, which uses $F throughout; Quote keeps the root's path
    // one literal word.
    sb.Script("/sbin/sfdisk", "R=" + Quote(sb.Root()) + "\nF=\"$R/.fake\"\n" + kScript);
}

std::vector<std::string> SfdiskCalls(const Sandbox &sb)
{
    std::vector<std::string> lines;
    // Before the first call there is no log, and Read then gives no text, so the result is empty.
    // Arguments are joined by blanks, one call to a line.
    std::istringstream in(sb.Read("/.fake/sfdisk.calls"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace velmtest
