# Mails the guestbook's waiting notices (marrowby-admin(8), notify) three
# times a minute on a machine without systemd; where systemd runs, its timer
# marrowby-notify.timer does it and this line does nothing.
* * * * * www-data [ -d /run/systemd/system ] || [ ! -e /var/lib/marrowby/cgi-bin/marrowby.NTF ] || for pause in 0 20 20; do sleep $pause; /usr/sbin/marrowby-admin /var/lib/marrowby/cgi-bin/marrowby.DBF notify; done
