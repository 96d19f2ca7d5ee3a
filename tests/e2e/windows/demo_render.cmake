# The example set up as scripts/demo.sh sets it up and rendered twice, on the
# same takes and materials: by the Windows program under the cross build's
# emulator (with ffmpeg for Windows) and by the Linux program. Both say the
# same on the console but for paths and timings; the videos have the same
# frames, and the mixes the same length and samples.
# -DEMULATOR= -DEXE= -DHOST_EXE= -DHOST_DEMO_TAKES= -DSOURCE_DIR= -DWORK_DIR=
# -DFFMPEG_DIR= (the Linux ffmpeg and ffprobe) -DWIN_FFMPEG_DIR= (ffmpeg.exe and
# ffprobe.exe; Wine shows the Unix root as drive Z:)
cmake_minimum_required(VERSION 3.25)
set(name "デモ 台本")
set(linux "${WORK_DIR}/linux/${name}")
set(windows "${WORK_DIR}/windows/${name}")
set(materials "${WORK_DIR}/materials")
set(ffmpeg "${FFMPEG_DIR}/ffmpeg")
set(ffprobe "${FFMPEG_DIR}/ffprobe")
set(font /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
string(REPLACE "/" "\\" win_font "Z:${font}")
string(REPLACE "/" "\\" win_ffmpeg "Z:${WIN_FFMPEG_DIR}")

# At least this many dB of PSNR on the frames compared, and no sample of
# the mixes further apart than 1e-5 of full scale (-100 dB).
set(min_psnr 40)
set(max_mix_db -100)

file(REMOVE_RECURSE "${WORK_DIR}")
foreach(folder "${linux}" "${windows}" "${materials}/tracks")
  file(MAKE_DIRECTORY "${folder}")
endforeach()

# Runs a command; fails unless it ends with one of the codes after CODES.
# Its output goes to <prefix>_out and <prefix>_err in the caller's scope.
function(run prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "CODES;COMMAND")
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY "${arg_DIR}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code IN_LIST arg_CODES)
    list(JOIN arg_COMMAND " " shown)
    message(FATAL_ERROR "${shown} (in ${arg_DIR}) ended with ${code}:\n${out}\n${err}")
  endif()
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# The materials a user would draw or film, made as the demo makes them.
function(material file source)
  run(material DIR "${materials}" CODES 0
      COMMAND "${ffmpeg}" -nostdin -hide_banner -v error -y -f lavfi -i "${source}" ${ARGN} "${materials}/${file}")
endfunction()
material(tracks/S01.png "gradients=s=1280x720:c0=0x06122e:c1=0x1d4e89:x0=0:y0=0:x1=0:y1=720" -frames:v 1)
material(tracks/S01_C02.mp4 "testsrc2=s=640x360:r=30" -t 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
material(tracks/S02.mp4 "testsrc=s=640x360:r=30" -t 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
material(tracks/S02_C02.jpg "gradients=s=960x720:c0=0x2b1d0e:c1=0xe0a040" -frames:v 1)
material(tracks/S03.png "gradients=s=1280x720:c0=0xf7a35c:c1=0x5c8df7:x0=0:y0=0:x1=0:y1=720" -frames:v 1)
material(default.png "color=c=0x303040:s=1280x720" -frames:v 1)

# number, the takes (made once, on Linux), build, the materials, render; the
# console of each step is kept in <side>_<step>_out and _err. Warnings end
# render with 1: the last cut has no material.
function(run_side side folder ffmpeg_path ffprobe_path font_path)
  file(COPY "${SOURCE_DIR}/examples/demo/" DESTINATION "${folder}")
  run(number DIR "${folder}" CODES 0 COMMAND ${ARGN} number 台本.txt)
  if(side STREQUAL "linux")
    run(takes DIR "${folder}" CODES 0 COMMAND "${HOST_DEMO_TAKES}" 台本.txt voices)
  else()
    file(COPY "${linux}/voices" DESTINATION "${folder}")
  endif()
  run(build DIR "${folder}" CODES 0 COMMAND ${ARGN} build 台本.txt --config quorvane.toml)
  file(COPY "${materials}/" DESTINATION "${folder}")
  file(APPEND "${folder}/quorvane.toml" "
[render]
width = 1280
height = 720
preset = \"veryfast\"
jobs = 2
default_image = \"default.png\"
ffmpeg = '${ffmpeg_path}'
ffprobe = '${ffprobe_path}'
font_path = '${font_path}'
")
  run(render DIR "${folder}" CODES 1 COMMAND ${ARGN} render 台本.txt --config quorvane.toml)
  foreach(step number build render)
    foreach(stream out err)
      set(text "${${step}_${stream}}")
      string(REPLACE "${font_path}" "<font>" text "${text}")
      string(REGEX REPLACE "(を作りました\\([^、]+、)[0-9]+\\.[0-9][0-9] 秒\\)" "\\1… 秒)" text "${text}")
      set(${side}_${step}_${stream} "${text}" PARENT_SCOPE)
    endforeach()
  endforeach()
endfunction()
run_side(linux "${linux}" "${ffmpeg}" "${ffprobe}" "${font}" "${HOST_EXE}")
run_side(windows "${windows}" "${win_ffmpeg}\\ffmpeg.exe" "${win_ffmpeg}\\ffprobe.exe" "${win_font}"
         ${EMULATOR} "${EXE}")

foreach(step number build render)
  foreach(stream out err)
    if(NOT windows_${step}_${stream} STREQUAL linux_${step}_${stream})
      message(FATAL_ERROR "${step}: the Windows program's ${stream} was\n${windows_${step}_${stream}}\n"
                          "the Linux program's\n${linux_${step}_${stream}}")
    endif()
  endforeach()
endforeach()
if(NOT linux_render_out MATCHES "output.mp4 を書き出しました")
  message(FATAL_ERROR "render wrote no video:\n${linux_render_out}\n${linux_render_err}")
endif()

# Frames counted by decoding each video.
foreach(side linux windows)
  run(count DIR "${WORK_DIR}" CODES 0
      COMMAND "${ffprobe}" -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames
              -of csv=p=0 "${${side}}/output.mp4")
  string(STRIP "${count_out}" ${side}_frames)
endforeach()
message(STATUS "frames: Windows ${windows_frames}, Linux ${linux_frames}")
if(NOT windows_frames MATCHES "^[0-9]+$" OR NOT windows_frames EQUAL linux_frames OR windows_frames LESS 3)
  message(FATAL_ERROR "frames: Windows ${windows_frames}, Linux ${linux_frames}")
endif()

# The first frame, the middle one and the last.
math(EXPR middle "${linux_frames} / 2")
math(EXPR last "${linux_frames} - 1")
set(pick "select='eq(n\\,0)+eq(n\\,${middle})+eq(n\\,${last})',setpts=N")
run(psnr DIR "${WORK_DIR}" CODES 0
    COMMAND "${ffmpeg}" -nostdin -hide_banner -v error -i "${windows}/output.mp4" -i "${linux}/output.mp4"
            -filter_complex "[0:v]${pick}[a];[1:v]${pick}[b];[a][b]psnr=stats_file=-" -f null -)
string(REGEX MATCHALL "psnr_avg:[^ ]+" psnrs "${psnr_out}")
message(STATUS "PSNR of frames 0, ${middle} and ${last}: ${psnrs}")
list(LENGTH psnrs compared)
if(NOT compared EQUAL 3)
  message(FATAL_ERROR "PSNR of 3 frames expected, got:\n${psnr_out}\n${psnr_err}")
endif()
foreach(value IN LISTS psnrs)
  string(REPLACE "psnr_avg:" "" value "${value}")
  if(NOT value STREQUAL "inf" AND NOT value GREATER min_psnr)
    message(FATAL_ERROR "PSNR ${value} dB is not above ${min_psnr} dB: ${psnrs}")
  endif()
endforeach()

# The mixes: 24-bit stereo at 48 kHz, as long as each other, and the peak of
# their difference in double precision.
foreach(side linux windows)
  run(probe DIR "${WORK_DIR}" CODES 0
      COMMAND "${ffprobe}" -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts
              -of compact=p=0 "${${side}}/full_dialogue.wav")
  string(STRIP "${probe_out}" ${side}_mix)
endforeach()
message(STATUS "mix: Windows ${windows_mix}; Linux ${linux_mix}")
if(NOT windows_mix STREQUAL linux_mix OR NOT linux_mix MATCHES "^codec_name=pcm_s24le\\|sample_rate=48000\\|channels=2\\|duration_ts=[1-9]")
  message(FATAL_ERROR "mix: Windows ${windows_mix}; Linux ${linux_mix}")
endif()
run(difference DIR "${WORK_DIR}" CODES 0
    COMMAND "${ffmpeg}" -nostdin -hide_banner -i "${windows}/full_dialogue.wav" -i "${linux}/full_dialogue.wav"
            -filter_complex "[0:a]aformat=sample_fmts=dbl[a];[1:a]aformat=sample_fmts=dbl,volume=-1:precision=double[b];[a][b]amix=inputs=2:normalize=0:duration=longest,aformat=sample_fmts=dbl,astats=measure_perchannel=none:measure_overall=Peak_level"
            -c:a pcm_f64le -f null -)
if(NOT difference_err MATCHES "Peak level dB: (-inf|-[0-9.]+)\n")
  message(FATAL_ERROR "no peak of the mixes' difference:\n${difference_err}")
endif()
set(peak "${CMAKE_MATCH_1}")
message(STATUS "largest difference of the mixes: ${peak} dB of full scale")
if(NOT peak STREQUAL "-inf" AND NOT peak LESS max_mix_db)
  message(FATAL_ERROR "the mixes differ by up to ${peak} dB of full scale (at most ${max_mix_db} allowed)")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
