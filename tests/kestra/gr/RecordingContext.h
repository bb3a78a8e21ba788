#pragma once

#include "TestPrimitive.h"

#include "gr/Context.h"
#include "gr/Image.h"
#include "gr/RenderBatcher.h"
#include "gr/Shader.h"
#include "gr/Texture.h"
#include "io/InputStream.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace gr::test {

// Makes a test fail with an exception when it reaches a call that has no meaningful fake result.
// Being noreturn, it lets functions with a return type consist of this call alone.
[[noreturn]] inline void notRecorded(const char* what) {
    throw std::logic_error(std::string(what) + " not recorded");
}

// An effect that records the parameters it is given and its begin/end calls.
class RecordingShader : public Shader {
public:
    // The pass count is what begin returns, and so how many beginPass and endPass pairs the caller
    // is expected to run.
    explicit RecordingShader(int passes = 1) : m_passes(passes) {}

    // A value set by semantic is filed under the semantic's name, so
    // setFloat(ShaderSemantic::TIME, v) and setFloat("TIME", v) write the same entry. A later set
    // replaces the earlier one; only calls keeps a history.
    std::map<std::string, float> floats;
    // Plain pointers that do not keep the textures alive: compare them, but dereference one only
    // while something else holds it.
    std::map<std::string, BaseTexture*> textures;
    std::map<std::string, math::float4x4> matrices;
    std::vector<std::string> calls;
    // Index of the pass whose beginPass throws. Passes count from 0, so -1 matches none of them.
    int throwInPass = -1;

    Shader* clone() const override { notRecorded("clone"); }
    void setTechnique(const char*) override {}
    bool hasTechnique(const char*) const override { return true; }
    void setTexture(ShaderSemantic s, BaseTexture* t) override { textures[getSemanticName(s)] = t; }
    void setTexture(const char* name, BaseTexture* t) override { textures[name] = t; }
    void setMatrix(ShaderSemantic s, const math::float4x4& m) override { matrices[getSemanticName(s)] = m; }
    void setMatrix(const char* name, const math::float4x4& m) override { matrices[name] = m; }
    void setMatrixArray(ShaderSemantic, const math::float4x4*, int) override {}
    void setVector(ShaderSemantic, const math::float4&) override {}
    void setVector(const char*, const math::float4&) override {}
    void setFloat(ShaderSemantic s, float v) override { floats[getSemanticName(s)] = v; }
    void setFloat(const char* name, float v) override { floats[name] = v; }
    // Throws std::out_of_range for a name that was not set, as do getMatrix and getFloat. Indexing
    // the public maps with [] would instead add an empty entry.
    BaseTexture* getTexture(const char* name) const override { return textures.at(name); }
    math::float4x4 getMatrix(const char* name) const override { return matrices.at(name); }
    math::float4 getVector(const char*) const override { return {0, 0, 0, 0}; }
    float getFloat(const char* name) const override { return floats.at(name); }
    int begin() override {
        calls.push_back("begin");
        return m_passes;
    }
    void beginPass(int index) override {
        calls.push_back("beginPass " + std::to_string(index));
        // Thrown after the call is logged, so calls shows that the failing pass was begun and
        // whether the caller still ended it.
        if (index == throwInPass) throw std::runtime_error("pass failed");
    }
    void endPass() override { calls.push_back("endPass"); }
    void end() override { calls.push_back("end"); }
    void setName(const std::string& name) override { m_name = name; }
    void setSortMode(int) override {}
    int getPriority() const override { return 0; }
    int getSortMode() const override { return 0; }
    bool isTechniqueSelected() const override { return true; }
    const std::string& getName() const override { return m_name; }

private:
    int m_passes;
    std::string m_name;
};

// Holds just a size and a name. Uploaded pixels are dropped, which is why reading them back
// throws.
class RecordingTexture : public Texture {
public:
    explicit RecordingTexture(int width = 16, int height = 16) : m_width(width), m_height(height) {}

    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    SurfaceFormat getFormat() const override { return SurfaceFormat::A8B8G8R8; }
    void upload(int, int, const void*, size_t, int, int, int, SurfaceFormat) override {}
    void readback(void*, size_t, SurfaceFormat, int) override { notRecorded("readback"); }
    const std::string& getName() const override { return m_name; }
    void setName(const std::string& name) override { m_name = name; }

private:
    int m_width, m_height;
    std::string m_name;
};

// One call of an image's blits, with the 2D draw state at the time of the call.
struct RecordedBlit {
    enum Kind { BLIT, TEX_COORDS, QUAD };

    // Tells which of the geometry fields below were filled; the others keep their defaults.
    Kind kind = BLIT;
    // Not owned: the log can outlive the image, so use this to compare identity.
    Image* image = nullptr;
    // BLIT: the source rectangle in texels.
    int source[4] = {0, 0, 0, 0};
    // BLIT and TEX_COORDS: the destination rectangle.
    float x = 0, y = 0, width = 0, height = 0;
    // QUAD: twelve floats, top-left, top-right, bottom-left, bottom-right.
    std::vector<float> corners;
    // TEX_COORDS and QUAD: four (u, v) pairs.
    std::vector<float> texCoords;
    // The shader exactly as the caller passed it, not owned.
    Shader* shader = nullptr;
    // Sixteen floats, or empty when the caller passed none.
    std::vector<float> colors;
    // A copy, so draw state changed after the blit does not alter entries already logged.
    DrawState state;
};

// An image whose texture is a RecordingTexture of the given size; it flushes the batcher when destroyed
// while its quads are being collected, as images do. With a log, each blit is appended to it.
class RecordingImage : public Image {
public:
    // Neither the context nor the log is owned. The context must outlive the image, whose
    // destructor uses it, and the log must be there for as long as blits are made. With a null log
    // the blits are ignored.
    explicit RecordingImage(Context* context, int width = 16, int height = 16,
                            std::vector<RecordedBlit>* log = nullptr)
        : m_context(context), m_texture(new RecordingTexture(width, height)), m_log(log) {}
    ~RecordingImage() override {
        // Runs before m_texture is released, so the waiting quads are drawn while their texture
        // still exists. If the batcher is collecting for another image or for none, its batch is
        // left alone.
        if (m_context->getBatcher().getImage() == this) m_context->getBatcher().flush();
    }

    void blit(Context*, int sx, int sy, int sw, int sh, float x, float y, float w, float h, Shader* shader,
              const float* colors) override {
        // Must come before record, which dereferences the log without checking it.
        if (!m_log) return;
        // The reference points into the log's vector and is valid only until the next append, so
        // the remaining fields are filled in at once.
        RecordedBlit& b = record(RecordedBlit::BLIT, shader, colors);
        b.source[0] = sx, b.source[1] = sy, b.source[2] = sw, b.source[3] = sh;
        b.x = x, b.y = y, b.width = w, b.height = h;
    }
    void blitTexCoords(Context*, float x, float y, float w, float h, const float* texCoords, Shader* shader,
                       const float* colors) override {
        if (!m_log) return;
        RecordedBlit& b = record(RecordedBlit::TEX_COORDS, shader, colors);
        b.x = x, b.y = y, b.width = w, b.height = h;
        b.texCoords.assign(texCoords, texCoords + 8);
    }
    void blitQuadTexCoords(Context* context, const float* corners, const float* texCoords, Shader* shader,
                           const float* colors) override {
        // Logged as a QUAD like a direct blitQuad call. Mind the order: this method takes the
        // shader before the colours, blitQuad the colours before the shader.
        blitQuad(context, corners, texCoords, colors, shader);
    }
    void blitQuad(Context*, const float* corners, const float* texCoords, const float* colors,
                  Shader* shader) override {
        if (!m_log) return;
        RecordedBlit& b = record(RecordedBlit::QUAD, shader, colors);
        b.corners.assign(corners, corners + 12);
        b.texCoords.assign(texCoords, texCoords + 8);
    }
    void upload(int, int, const void*, size_t, int, int, int, SurfaceFormat) override {}
    int getWidth() const override { return m_texture->getWidth(); }
    int getHeight() const override { return m_texture->getHeight(); }
    bool isCaptured() const override { return false; }
    SurfaceFormat getFormat() const override { return SurfaceFormat::A8B8G8R8; }
    void readback(void*, size_t, SurfaceFormat, int) override { notRecorded("readback"); }
    BaseTexture* getBaseTexture() const override { return m_texture.ptr(); }
    Texture* getTexture() const override { return m_texture.ptr(); }

private:
    // Appends an entry with the fields common to all kinds and returns it for the caller to
    // complete. Colours, when given, must be sixteen floats, four for each corner. The draw state
    // comes from the context given at construction, not from the one passed to the blit.
    RecordedBlit& record(RecordedBlit::Kind kind, Shader* shader, const float* colors) {
        RecordedBlit b;
        b.kind = kind;
        b.image = this;
        b.shader = shader;
        if (colors) b.colors.assign(colors, colors + 16);
        b.state = m_context->getDrawState();
        m_log->push_back(b);
        return m_log->back();
    }

    Context* m_context;
    lang::Ptr<RecordingTexture> m_texture;
    std::vector<RecordedBlit>* m_log;
};

// One draw of a primitive, as the context saw it.
struct RecordedDraw {
    int primitiveType;
    uint64_t vertexCount;
    VertexFormat format;
    // Four floats per vertex even when the format stores three, so vertex v starts at index v * 4.
    std::vector<float> positions; // four floats per vertex
    std::vector<float> texCoords; // four floats per vertex, when present
    std::vector<float> colors;    // four floats per vertex, when present
    Shader* shader;
    // The shader's BASEMAP at the time of the draw, or null if it had none or is not a
    // RecordingShader.
    BaseTexture* texture;
    // The shader's WORLDTM at the time of the draw; identity when the shader is not a
    // RecordingShader.
    math::float4x4 world;
    Rect scissor;
};

// A context that draws nothing and records every primitive draw and scissor change. Its loadImage and
// createImage make recording images whose blits go to blits; loadImage reads the stream whole and
// remembers each name, and gives textures of imageWidth x imageHeight.
class RecordingContext : public Context {
public:
    // One entry for each draw call on a primitive, so a batch drawn with a two-pass shader adds
    // two.
    std::vector<RecordedDraw> draws;
    std::vector<RecordedBlit> blits;
    std::vector<std::string> loadedImages;
    int imageWidth = 64, imageHeight = 64;
    Rect scissor;
    int scissorCalls = 0;
    // Public so that a test can change it between batches and see how the vertex format follows
    // the platform.
    PlatformType platform = GLES2;

    RecordingContext() : m_primitive(nullptr) {}
    // Resets the batcher while this class's members still exist, so whatever it releases can still
    // call back into the context.
    ~RecordingContext() override { getBatcher().reset(); }

    Primitive* getDynamicPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                                   uint64_t indexCount) override {
        // Replaces the primitive of the previous call. The returned pointer is borrowed from
        // m_primitive, so a caller must fill and draw it before asking for another.
        m_primitive = new TestPrimitive(type, format, vertexCount, indexCount);
        // The callback captures this context, so the primitive must not be drawn once the context
        // is gone.
        m_primitive->onDraw = [this](TestPrimitive& p) { record(p); };
        return m_primitive.ptr();
    }
    void setScissor(const Rect& rect) override {
        // Quads already waiting belong to the old rectangle, so they are drawn before it is
        // replaced. Storing the new one first would record them with the wrong scissor.
        getBatcher().flush();
        scissor = rect;
        ++scissorCalls;
    }
    void flush() override { getBatcher().flush(); }
    void present() override { getBatcher().flush(); }
    // Hands out the live state. A change made through the reference flushes nothing, so the
    // batcher has to notice it when the next quad is added.
    DrawState& getDrawState() override { return m_state; }
    void setDrawState(const DrawState& state) override { m_state = state; }
    const math::float4x4& getProjection() const override { return m_projection; }
    const math::float4x4& getView() const override { return m_view; }
    void setProjection(const math::float4x4& m) override { m_projection = m; }
    void setView(const math::float4x4& m) override { m_view = m; }
    PlatformType getPlatformType() const override { return platform; }

    Shader* createShader(const std::string&, int) override { notRecorded("createShader"); }
    Texture* loadTexture(const std::string&) override { notRecorded("loadTexture"); }
    Texture* createTexture(int, int, int, SurfaceFormat, int) override { notRecorded("createTexture"); }
    Texture* createCubeTexture(int, int, SurfaceFormat, int) override { notRecorded("createCubeTexture"); }
    // Declaring this override hides the other loadImage overloads of Context; the using
    // declaration after it makes them callable again.
    Image* loadImage(io::InputStream* stream, const std::string& name) override {
        // The bytes are thrown away; the read only consumes the stream as a real decoder would.
        // The image's size comes from imageWidth and imageHeight, whatever the data says.
        io::InputStream::readAll(*stream);
        loadedImages.push_back(name);
        return new RecordingImage(this, imageWidth, imageHeight, &blits);
    }
    using Context::loadImage;
    // Takes its size from the arguments and, unlike loadImage, leaves no name in loadedImages.
    Image* createImage(int width, int height, int, SurfaceFormat, int) override {
        return new RecordingImage(this, width, height, &blits);
    }
    Primitive* createPrimitive(int, const VertexFormat&, uint64_t, uint64_t, int) override {
        notRecorded("createPrimitive");
    }
    void drawLine(uint32_t, int, int, int, int, int) override { notRecorded("drawLine"); }
    void fillRect(uint32_t, int, int, int, int, int) override { notRecorded("fillRect"); }
    void fillCircle(uint32_t, int, int, int) override { notRecorded("fillCircle"); }
    void drawTexturedRect(Image*, const Rect&, int, int, int, int) override {}
    std::string getVendor() const override { return "test"; }
    std::string getVersion() const override { return "test"; }
    std::string getRenderer() const override { return "test"; }
    const Rect& getViewport() const override { return m_viewport; }
    SurfaceFormat getDisplayFormat() const override { return SurfaceFormat::B8G8R8; }
    int getWidth() const override { return 100; }
    int getHeight() const override { return 100; }
    float getTime() const override { return 0; }
    const math::float3x4& getAffineTransform() const override { return m_affine; }
    bool getFlag() const override { return false; }
    const float* getFloatPair() const override { return m_pair; }
    OrientationType getOrientation() const override { return PORTRAIT; }
    bool canRender() const override { return true; }
    const std::string& getEffectFolder() const override { return m_folder; }
    Shader* findShader(const std::string&) const override { return nullptr; }
    void setViewport(const Rect& rect) override { m_viewport = rect; }
    void setRenderTarget(Texture*) override {}
    void setOrientation(OrientationType) override {}
    void setFloatPair(const float*) override {}
    void setAffineTransform(const math::float3x4&) override {}
    void setFlag(bool) override {}
    void setPerspective(float, float, float, float) override {}
    void resetProjection() override {}
    void setTime(float) override {}
    void setEffectFolder(const std::string&) override {}
    void setSize(int, int) override {}
    void beginScene() override {}
    void endScene() override {}
    void clear(uint32_t, bool, bool, bool) override {}
    void capture(const std::string&) override { notRecorded("capture"); }
    void capture(io::OutputStream*, io::FileFormat) override { notRecorded("capture"); }
    lang::Ptr<Image> captureToImage(lang::Ptr<Image>&) override { notRecorded("captureToImage"); }
    void flipFrontFace() override {}

private:
    // Runs inside TestPrimitive::draw and copies everything out of the primitive, so an entry
    // stays intact after getDynamicPrimitive replaces it.
    void record(TestPrimitive& p) {
        // The values follow the field order of RecordedDraw: the three empty braces are the vertex
        // arrays filled below, and the null texture and identity matrix remain unless the shader
        // is a RecordingShader.
        RecordedDraw d{p.getPrimitiveType(),
                       p.getVertexEnd() - p.getVertexBegin(),
                       p.getVertexFormat(),
                       {},
                       {},
                       {},
                       p.getShader(),
                       nullptr,
                       math::float4x4(1.0f),
                       scissor};
        const size_t n = d.vertexCount;
        // Room for four floats per vertex: two quads drawn as 12 vertices need 48.
        d.positions.resize(n * 4);
        p.getPositions(0, d.positions.data(), n);
        // A format of 0 means the vertices carry no such data. The array then stays empty, so
        // tests must check for that before indexing; the colours below work the same way.
        if (d.format.getFormat(7)) {
            d.texCoords.resize(n * 4);
            p.getTexCoords(0, 0, d.texCoords.data(), n);
        }
        if (d.format.getFormat(5)) {
            d.colors.resize(n * 4);
            p.getDiffuse(0, d.colors.data(), n);
        }
        // Gives null for a null shader or one of another class, whose parameters cannot be read
        // from here.
        auto* shader = dynamic_cast<RecordingShader*>(p.getShader());
        if (shader) {
            // Read now because the next batch with this shader overwrites the same entries. The []
            // adds an entry when WORLDTM was not set, while the BASEMAP lookup uses find and
            // leaves its map unchanged.
            d.world = shader->matrices["WORLDTM"];
            auto t = shader->textures.find("BASEMAP");
            d.texture = t == shader->textures.end() ? nullptr : t->second;
        }
        draws.push_back(d);
    }

    // Keeps the latest primitive alive between getDynamicPrimitive and its draw.
    lang::Ptr<TestPrimitive> m_primitive;
    DrawState m_state;
    Rect m_viewport{100, 100};
    math::float4x4 m_projection{1.0f};
    math::float4x4 m_view{1.0f};
    math::float3x4 m_affine{1.0f};
    float m_pair[2] = {1, 0};
    std::string m_folder;
};

} // namespace gr::test
