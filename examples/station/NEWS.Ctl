; Control file of the example station: the news service of node 2:5020/9999.
; Paths are relative to the directory the robot is started in; "\" and "/"
; both separate directories, and names are found in any letter case.
; A line starting with ";", "-" or "//" is a comment; so is a ";" and the rest
; of the line. Keyword and value are separated by exactly one blank.

; Who the robot is and where its netmail lies (a *.MSG directory).
Robot News Robot
NetMail netmail
Address01 2:5020/9999
Address02 2:5020/9999.1

; The three request subjects and the texts that answer them.
NewsAlias SUBSCRIBE
RemoveAlias UNSUBSCRIBE
HelpAlias HELP
NewsFile news.txt
RemoveFile remove.txt
HelpFile help.txt
; A processed request is deleted (Yes) or only marked received (No).
DeleteMsg No

; The subscriber file (scrambled lines; the robot creates it).
UserList users.lst
; UserListKey $5A3C

; News files dropped into News are posted to every subscriber, then deleted
; (DeleteNews Yes) or moved to OldNews (DeleteNews No).
News news
OldNews oldnews
DeleteNews No

Origin Новости станции 2:5020/9999 по подписке
Log news.log
