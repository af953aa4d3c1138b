<?xml version="1.0" encoding="UTF-8"?>
<playListBook>
  <attributes>
    <attribute><key>type</key><value>RepeatEffect</value></attribute>
    <attribute><key>title</key><value>Beats</value></attribute>
  </attributes>
  <rows>
    <row>
      <param><key>title</key><value>fast pulse</value></param>
      <param><key>name</key><value>pulse</value></param>
      <param><key>value</key><value>2</value></param>
      <param><key>count</key><value>8</value></param>
      <param><key>author</key><value>Kai</value></param>
      <param><key>genre</key><value>Beat</value></param>
      <param><key>creationDate</key></param>
      <param><key>type</key></param>
      <param><key>path</key></param>
    </row>
  </rows>
</playListBook>
