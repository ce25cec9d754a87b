# A user outside group cdrom (guest side): the drive's nodes are root:cdrom
# 0660, as udev makes them, and uid 1000 is in no group but its own. What the
# user is shown must say that permissions are the reason, and which group
# would give access. uid 1001, in group cdrom, shows that the group is all
# it takes.
. /guest/lib.sh
W=/tmp/w
mkdir -p $W && chmod 777 $W
as_user() { su -s /bin/sh user -c "$*"; }
syslogd -O $W/messages  # the server's log goes to the system log
check "the guest runs the clients as uid 1000 outside group cdrom" $W/id.txt \
  sh -c "su -s /bin/sh user -c id > $W/id.txt 2>&1 && grep -q 'uid=1000' $W/id.txt && ! grep -q cdrom $W/id.txt"

as_user "quor-list-drives" > $W/list-drives.txt 2>&1
check "quor-list-drives says permissions keep it from the drive" $W/list-drives.txt \
  grep -qi 'permission' $W/list-drives.txt
check "quor-list-drives names group cdrom" $W/list-drives.txt grep -q 'cdrom' $W/list-drives.txt

# The user's own local server, and the client through it.
as_user ". /guest/lib.sh; server_start /home/user/server && echo started" > $W/server.txt 2>&1
check "the user's server starts" $W/server.txt has started $W/server.txt
as_user ". /guest/lib.sh; server_env /home/user/server; quor-rip list" > $W/list.txt 2>&1
check "quor-rip list says permissions keep it from the drive" $W/list.txt grep -qi 'permission' $W/list.txt
check "quor-rip list names group cdrom" $W/list.txt grep -q 'cdrom' $W/list.txt
as_user ". /guest/lib.sh; server_env /home/user/server; quor-rip quit" > /dev/null 2>&1
cat /home/user/server/server.log $W/messages > $W/server-log.txt 2>/dev/null
check "the server's log says why it could not open the device" $W/server-log.txt \
  grep -qi 'permission' $W/server-log.txt
su -s /bin/sh member -c quor-list-drives > $W/member.txt 2>&1
check "a member of group cdrom gets the drive from quor-list-drives" $W/member.txt has '^D: QEMU' $W/member.txt
finish
