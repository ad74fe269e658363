# Every asset the application looks up by name, as its path under ":/assets/". The build makes
# exactly these and fails, naming the asset, when one of them cannot be made.

# Flags: every ISO 3166-1 alpha-2 code, "eu", "uk" (the "gb" flag), the four parts of the United
# Kingdom and "xk" (the code in common use for Kosovo).
set(KORVANE_FLAG_CODES
  ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt
  bv bw by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg eh
  er es et fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht
  hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls
  lt lu lv ly ma mc md me mf mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni
  nl no np nr nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg
  sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug
  um us uy uz va vc ve vg vi vn vu wf ws ye yt za zm zw
  eu uk gb-eng gb-nir gb-sct gb-wls xk)

# Symbols by their system symbol names.
set(KORVANE_SYMBOL_NAMES
  arrow.right eye.fill eye.slash.fill magnifyingglass xmark.circle.fill
  person.crop.circle.fill gearshape cart envelope
  rectangle.portrait.and.arrow.right rectangle.and.pencil.and.ellipsis.rtl)

# The project's own artwork and colours (files under assets/images, assets/colors, assets/icons).
set(KORVANE_ARTWORK_NAMES logo rightBarLogo connectedButton connectingButton notConnectedButton)
# The side (device-independent pixels) the artwork asks for in a layout. It is also made as PNG at
# that size and at twice it (<name>.png, <name>@2x.png), and at smaller sides for the frames it is
# usually shown in (<name>@<side>px.png), so that start-up decodes small images instead of drawing SVG.
set(KORVANE_ARTWORK_SIZE 512)
set(KORVANE_ARTWORK_SMALL_SIDES 128 256)
set(KORVANE_COLOR_NAMES rightBarColor rightPanel)

# The application icon, also as PNG at the sizes window managers ask for (the window icon).
set(KORVANE_ICON_SIZES 16 24 32 48 64 128 256)

set(KORVANE_REQUIRED_ASSETS map/land.bin icons/korvane.svg)
foreach(side IN LISTS KORVANE_ICON_SIZES)
  list(APPEND KORVANE_REQUIRED_ASSETS icons/korvane-${side}.png)
endforeach()
foreach(code IN LISTS KORVANE_FLAG_CODES)
  list(APPEND KORVANE_REQUIRED_ASSETS images/${code}.png)
endforeach()
foreach(name IN LISTS KORVANE_SYMBOL_NAMES)
  list(APPEND KORVANE_REQUIRED_ASSETS symbols/${name}.svg)
endforeach()
foreach(name IN LISTS KORVANE_ARTWORK_NAMES)
  list(APPEND KORVANE_REQUIRED_ASSETS images/${name}.svg images/${name}.png images/${name}@2x.png)
  foreach(side IN LISTS KORVANE_ARTWORK_SMALL_SIDES)
    list(APPEND KORVANE_REQUIRED_ASSETS images/${name}@${side}px.png)
  endforeach()
endforeach()
foreach(name IN LISTS KORVANE_COLOR_NAMES)
  list(APPEND KORVANE_REQUIRED_ASSETS colors/${name})
endforeach()
