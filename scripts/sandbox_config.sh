#!/bin/sh
# Writes into the sandbox appliance ROOT the configuration that an installed system 4.0
# (build 3700) keeps and that the conversion steps of an update from it read: every step
# the runner reaches for that build (the rows of every build and those of thresholds 3700
# and above) finds the old form of what it converts. Each step's files are listed in
# ROOT/.fake/steps, one step a line in the order of the step table, tab-separated:
#   threshold  name  last-line  paths
# (threshold 0: a row of every build; last-line: text of the last line the step logs, for
# the rows that the runner announces with no line of its own; paths: the files and
# folders the step converts, blank-separated), so that the demo can show what each step
# changed and the end-to-end test can check it.
#   sh scripts/sandbox_config.sh ROOT
set -e
[ $# -eq 1 ] || { echo "usage: $0 ROOT" >&2; exit 2; }
ROOT=$1
FAKE="$ROOT/.fake"
mkdir -p "$FAKE"
: > "$FAKE/steps"

# step THRESHOLD NAME LAST-LINE PATH...: one line of the list of steps.
step() {
    t=$1 name=$2 last=$3
    shift 3
    printf '%s\t%s\t%s\t%s\n' "$t" "$name" "$last" "$*" >> "$FAKE/steps"
}
# put PATH [MODE]: the file at PATH of the appliance gets standard input.
put() {
    mkdir -p "$(dirname "$ROOT$1")"
    cat > "$ROOT$1"
    chmod "${2:-644}" "$ROOT$1"
}
# fake PATH: a program that records its arguments in /.fake/<name>.calls and succeeds.
fake() {
    { echo "#!/bin/sh"; echo "echo \"\$*\" >> '$FAKE/$(basename "$1").calls'"; } | put "$1" 755
}
be() {  # big-endian number of $2 bytes
    v=$1 n=$2 out=""
    while [ "$n" -gt 0 ]; do
        out="$(printf '\\%03o' $((v & 255)))$out"
        v=$((v >> 8)) n=$((n - 1))
    done
    printf "$out"
}

# The settings of the installed system, beside the model identity the appliance wrote.
cat >> "$ROOT/etc/velminfo.conf" <<'EOF'
configured="yes"
timezone="Amsterdam"
run_ntp_client="yes"
run_ntp_server="no"
ntp_server="pool.ntp.org"
dns_mode="static"
usb_disk_warning_percent="85"
sdcard_warning_percent="90"
esata_disk_warning_percent="95"
usb_partition_warning_percent="80"
sdcard_partition_warning_percent="88"
esata_partition_warning_percent="92"
EOF

# The accounts, which the share functions read through their cache databases.
put /etc/passwd <<'EOF'
root:x:0:0:root:/root:/bin/sh
admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh
guest:x:1025:100:Guest:/nonexist:/sbin/nologin
ann:x:1026:100:Ann:/var/services/homes/ann:/sbin/nologin
nobody:x:65534:65534:nobody:/:/sbin/nologin
EOF
put /etc/shadow 600 <<'EOF'
root:*:10933:0:99999:7:::
admin:$1$demosalt$qLn1YpRzbSW7bGKjpzcN61:15340:0:99999:7:::
guest:*:10933:0:99999:7:::
ann:$1$annsalt$5jdw8Z1.Y8m8YuAmO3AX11:15340:0:99999:7:::
nobody:*:10933:0:99999:7:::
EOF
put /etc/group <<'EOF'
root:x:0:
administrators:x:101:admin
users:x:100:admin,guest,ann
nobody:x:65534:
EOF
put /etc/group_desc <<'EOF'
administrators:System default admin group
users:System default group
EOF
put /etc/velmuser.conf <<'EOF'
admin:0:
guest:0:
ann:0:
EOF
put /etc/velmappprivilege.conf <<'EOF'
#user:items
ann:photo;music:
EOF
put /usr/velm/etc/private/smbpasswd 600 <<'EOF'
admin:1024:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:0123456789ABCDEF0123456789ABCDEF:[U          ]:LCT-4F000000:
ann:1026:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:FEDCBA9876543210FEDCBA9876543210:[U          ]:LCT-4F000000:
EOF

# Every build: two obsolete settings files, the crontab's obsolete lines, the time zone.
step 0 UpdateUnlinkManUtil "UpdateUnlinkManUtil, err:" /usr/velm/etc/manutil.conf
put /usr/velm/etc/manutil.conf <<'EOF'
manutil_enable="no"
EOF
step 0 UpdateUnlinkOldPHPConf "UpdateUnlinkOldPHPConf, err:" /usr/velm/etc/php.ini
put /usr/velm/etc/php.ini <<'EOF'
[PHP]
memory_limit = 64M
upload_max_filesize = 32M
EOF
step 0 UpdateCrondConf "UpdateCrondConf" /etc/crontab
printf '%s\n' \
    '#minute	hour	mday	month	wday	who	command' \
    '0	3	*	*	0	root	/usr/bin/vacuumdb -a -z -q' \
    '10	5	*	*	*	root	/bin/rm -f /var/log/*.html' \
    '0	4	*	*	0,3	root	/usr/velm/bin/autoupdate.php' \
    '20	1	*	*	*	root	/usr/velm/bin/velmlogrotate' | put /etc/crontab
step 0 UpdateZoneInfo - /etc/localtime /etc/TZ /etc/sysconfig/clock
mkdir -p "$ROOT/usr/share/zoneinfo/Timezone"
for zone in Amsterdam:Europe/Amsterdam London:Europe/London Tokyo:Asia/Tokyo; do
    name=${zone%%:*}
    cp "/usr/share/zoneinfo/${zone#*:}" "$ROOT/usr/share/zoneinfo/Timezone/$name"
    # The short rule is the last line of a compiled zone file.
    echo "$name=$(tail -n 1 "/usr/share/zoneinfo/${zone#*:}")" >> "$ROOT/usr/share/zoneinfo/Timezone/tzlist"
done
cp "$ROOT/usr/share/zoneinfo/Timezone/London" "$ROOT/etc/localtime"
printf 'ZONE=Timezone/London\nUTC=true\nARC=false\n' | put /etc/sysconfig/clock

# 3716: the old record-format event logs (big-endian numbers; a ring of records from
# offset 16, its start and end at offset 8) become text logs, each event by its text.
step 3716 UpdateConvertOldLogs - /var/log/velmsys.log /var/log/velmconn.log /var/log/velmlog
put /usr/velm/velmsdk/texts/enu/events <<'EOF'
[11100000]
11100001=System started.
11100002=System was shut down.
[11200000]
11200001=User [@1] signed in from [@2] via [@3].
11200002=User [@1] signed out from [@2].
EOF
# record LEVEL TIME SOURCE CODE [ARG1 ARG2 ARG3]
record() {
    level=$1 time=$2 src=$3 code=$4
    shift 4
    a1=${1:-} a2=${2:-} a3=${3:-}
    len=$((24 + ${#src} + ${#a1} + ${#a2} + ${#a3}))
    be "$len" 2; be "$level" 2; be "$time" 4; be 0 2; be ${#src} 2; be "$code" 4
    be ${#a1} 2; be ${#a2} 2; be ${#a3} 2; be 0 2
    printf '%s%s%s%s' "$src" "$a1" "$a2" "$a3"
}
# oldlog FILE: the records on standard input, a log that has not wrapped.
oldlog() {
    cat > "$FAKE/records"
    size=$(wc -c < "$FAKE/records")
    { printf 'VELMLOG\001'; be 16 4; be $((16 + size)) 4; cat "$FAKE/records"; } | put "$1"
    rm -f "$FAKE/records"
}
{
    record 1 1325376000 system $((0x11100001))
    record 2 1325419200 system $((0x11100002))
    record 1 1325462400 system $((0x11100001))
} | oldlog /var/log/velmsys.log
{
    record 1 1325462500 connection $((0x11200001)) admin 192.168.1.20 HTTP
    record 1 1325466100 connection $((0x11200002)) admin 192.168.1.20
} | oldlog /var/log/velmconn.log

# 3738: the host name moves from the network settings into /etc/hostname; the host name
# program and the log daemon's reload are fakes that record their calls.
step 3738 UpdateHostname - /etc/hostname /.fake/hostname.calls /.fake/initctl.calls
put /etc/sysconfig/network <<'EOF'
NETWORKING=yes
HOSTNAME=velm-demo
GATEWAY=192.168.1.1
EOF
fake /bin/hostname
fake /sbin/initctl
fake /usr/sbin/syslog-ng

# 3736: the automatic update's crontab line runs the upgrade tool (the line above).
step 3736 UpdateAutoUpdateTask - /etc/crontab

# 3744 and 3798: the DNSPod account moves to its new provider name, and every DDNS
# password gets the current scrambled form.
step 3744 UpdateDDNSConfDNSPod - /etc/ddns.conf
put /etc/ddns.conf <<'EOF'
[Velmaris]
	provider=Velmaris
	hostname=velm-demo.velmaris.example
	username=demo@example.com
	passwd=velmaris-pass
	enable_heartbeat=yes
[DNSPod.com]
	provider=DNSPod.com
	hostname=nas.example.cn
	username=demo@example.cn
	passwd=dnspod-pass
EOF

# 3763: the SMS provider Orange is retired; the folders that folder-based backups archived
# are flagged for a metadata update (the shares of smb.conf on the data volume, one of
# them holding a backup destination with its archive database).
step 3763 UpdateSMSProvider - /usr/velm/etc/velmsms.conf
put /usr/velm/etc/velmsms.conf <<'EOF'
[velmsms]
	sms_enable="yes"
	server="Orange"
	user="demo"
	passwd="c21zLXBhc3M="
	phone="+31600000000"
[Orange]
	url="https://sms.orange.example/send"
	separator="&"
[clickatell]
	url="https://api.clickatell.example/http/sendmsg"
	separator="&"
EOF
step 3763 UpdateFolderBkpMeta - /volume1/backup/Bkp
put /usr/velm/etc/smb.conf <<'EOF'
[global]
	workgroup=WORKGROUP
	server string=velm-demo
	security=user
	netbios name=velm-demo
[backup]
	invalid users=nobody,nobody
	valid users=nobody,nobody
	comment="Backups"
	path=/volume1/backup
	guest ok=no
	browseable=yes
	fileindex=no
	mediaindex=no
	edit velmacl=yes
	enable recycle bin=yes
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,@administrators,nobody
	writeable=no
[music]
	invalid users=nobody,nobody
	valid users=nobody,nobody
	comment="Music"
	path=/volume1/music
	guest ok=yes
	browseable=yes
	fileindex=no
	mediaindex=yes
	edit velmacl=yes
	enable recycle bin=yes
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,@users,nobody
	writeable=yes
[photo]
	invalid users=nobody,nobody
	valid users=nobody,nobody
	comment="Photos"
	path=/volume1/photo
	guest ok=yes
	browseable=yes
	fileindex=no
	mediaindex=yes
	edit velmacl=yes
	enable recycle bin=yes
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,@users,admin,nobody
	writeable=yes
EOF
for dir in photo/2012 photo/2013/summer music/albums backup/Bkp/@app backup/Bkp/photo/2012 \
           backup/Bkp/photo/2013/summer; do
    mkdir -p "$ROOT/volume1/$dir"
done
echo "holiday" > "$ROOT/volume1/photo/2012/beach.jpg"
: > "$ROOT/volume1/backup/Bkp/velmbkpinfo.db"
sqlite3 "$ROOT/volume1/backup/Bkp/@app/_Velm_NetShareArchive.db" <<'EOF'
create table share_archive_tb (path text, version int);
insert into share_archive_tb values ('/volume1/photo', 3);
insert into share_archive_tb values ('/volume1/photo/2012', 3);
insert into share_archive_tb values ('/volume1/photo/2013/summer', 3);
EOF

# 3767: the warning levels of the external disks move one kind on (keys above).
step 3767 UpdateDiskWarningPercent - /etc/velminfo.conf

# 3768: the IPsec programs move from /usr/local to their new places.
step 3768 UpdateIpsecPath - /usr/local/sbin/ipsec /usr/local/lib/ipsec /usr/local/libexec/ipsec \
    /usr/sbin/ipsec /usr/velm/ipsec
printf '#!/bin/sh\necho ipsec\n' | put /usr/local/sbin/ipsec 755
echo "library" | put /usr/local/lib/ipsec/libipsec.so.0
printf '#!/bin/sh\necho pluto\n' | put /usr/local/libexec/ipsec/pluto 755

# 3790: the VPN client profiles name the new down-root plugin.
step 3790 UpdateOpenVPNClientConf - /usr/velm/etc/velmvpnclient/openvpn
put /usr/velm/etc/velmvpnclient/openvpn/ovpn_o1300000001.conf <<'EOF'
conf_name=office
user=demo
reconnect=yes
plugin=/lib/openvpn/openvpn-down-root.so /usr/velm/etc/velmvpnclient/scripts/ip-down
EOF
put /usr/velm/etc/velmvpnclient/openvpn/client_o1300000001 <<'EOF'
client
dev tun
proto udp
remote vpn.example.com 1194
plugin /lib/openvpn/openvpn-down-root.so /usr/velm/etc/velmvpnclient/scripts/ip-down
ca ca_o1300000001.crt
EOF
put /usr/velm/etc/velmvpnclient/openvpn/ca_o1300000001.crt <<'EOF'
-----BEGIN CERTIFICATE-----
MIIBdemo
-----END CERTIFICATE-----
EOF

# 3792: the NFS settings get their NFSv4 switch.
step 3792 UpdateNfsV4Enable - /etc/nfs/velm_nfs_conf
put /etc/nfs/velm_nfs_conf <<'EOF'
nfs_enable="yes"
nfs_unix_pri_enable="yes"
EOF

step 3798 UpdateDDNSPassEncrypt - /etc/ddns.conf
