/*
 * Builds a GL program from two GLSL sources: CompileStage makes each shader, LinkProgram joins
 * them, and each failure path deletes what exists before it throws.
 */
#include "engine/render/GlProgram.h"

#include <GL/glcorearb.h>

#include <stdexcept>
#include <string>

namespace engine::render {

namespace {

GLuint CompileStage(GLenum type, const char* source, const char* what) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        // Zero-filled, and GL cuts a long log to fit with its terminator, so this always ends as a
        // C string.
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string(what) + " does not compile: " + log);
    }
    return shader;
}

}  // namespace

std::uint32_t LinkProgram(const char* vertexSource, const char* fragmentSource, const char* what) {
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, what);
    GLuint fs = 0;
    try {
        fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, what);
    } catch (...) {
        // The vertex shader is a bare GL name without an owner, so nothing else would free it when
        // the second stage throws.
        glDeleteShader(vs);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL keeps an attached shader alive until its program goes, so both can be deleted before the
    // link result is known.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        throw std::runtime_error(std::string(what) + " program does not link: " + log);
    }
    return program;
}

}  // namespace engine::render
