#pragma once
// vyncore::AccelerationStructure: one ray-tracing acceleration structure, a
// bottom level over the triangles of one mesh or the top level over an
// array of instances. It keeps the geometry between frames, sizes the build,
// (re)creates the structure and its backing Buffer when the geometry grows,
// and records the build or refit.
//
// Used by the render engine for ray-traced shadows: per frame, prepare*
// when the geometry changed; a scratch Buffer of at least the needed size
// (createScratchBuffer); record with scratchAddress of it. Barriers between
// builds and before use are the caller's. Requires a Context with ray tracing.
// Held by std::shared_ptr; one thread at a time; the Context must outlive it.

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {

class Buffer;
class Context;

class AccelerationStructure {
public:
    // Vertices are three 32-bit floats at the start of each stride; indices
    // are 32-bit. Both buffers need SHADER_DEVICE_ADDRESS and
    // ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY usage.
    struct MeshBuffers {
        std::shared_ptr<Buffer> vertices;
        std::shared_ptr<Buffer> indices;
        VkDeviceSize vertexStride = 12;
    };
    // One geometry (a mesh subset).
    struct Range {
        uint32_t firstIndex = 0;
        uint32_t indexCount = 0;
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
    };

    // Throws std::logic_error "Acceleration structure '<name>' requires a
    // context with ray tracing enabled" before any Vulkan call.
    AccelerationStructure(const Context& context, VkAccelerationStructureTypeKHR type, std::string name);
    AccelerationStructure(const AccelerationStructure&) = delete;
    AccelerationStructure& operator=(const AccelerationStructure&) = delete;
    // Destroys the structure before its storage is released.
    ~AccelerationStructure();

    static std::shared_ptr<AccelerationStructure> createBottomLevel(const Context& context, std::string name);
    static std::shared_ptr<AccelerationStructure> createTopLevel(const Context& context, std::string name);

    // One triangle geometry per range; prepares with PREFER_FAST_TRACE (plus
    // ALLOW_UPDATE when `allowUpdate`).
    void prepareTriangles(const MeshBuffers& mesh, const Range* ranges, size_t rangeCount, bool opaque,
                          bool allowUpdate);
    // One instance geometry over `instanceCount` VkAccelerationStructureInstanceKHR
    // records at `instances`; never updated in place.
    void prepareInstances(VkDeviceAddress instances, uint32_t instanceCount);
    // Sizes the build; keeps the structure when its storage is large enough,
    // else makes new storage and a new structure. A structure whose creation
    // failed is made again by the next prepare. Throws std::runtime_error
    // "vkCreateAccelerationStructureKHR failed: <name>" when the structure or
    // its storage cannot be made.
    void prepare(VkBuildAccelerationStructureFlagsKHR buildFlags);
    // Records a full build, or an update when `update`, a build was recorded
    // since the last prepare, and the flags allow updates. The scratch address
    // needs buildScratchSize (or updateScratchSize) bytes behind it. Throws
    // std::logic_error "Acceleration structure recorded before prepare".
    void record(VkCommandBuffer commandBuffer, VkDeviceAddress scratchAddress, bool update);

    // A scratch Buffer with room for `size` bytes behind an aligned address.
    static std::shared_ptr<Buffer> createScratchBuffer(const Context& context, VkDeviceSize size,
                                                       const std::string& name);
    // The scratch Buffer's address rounded up to the scratch alignment.
    static VkDeviceAddress scratchAddress(const Context& context, Buffer& scratch);

    void destroyHandle();

    VkAccelerationStructureKHR handle() const { return _handle; }
    VkDeviceAddress deviceAddress() const { return _deviceAddress; }
    VkDeviceSize buildScratchSize() const { return _buildScratchSize; }
    VkDeviceSize updateScratchSize() const { return _updateScratchSize; }
    bool built() const { return _built; }
    const std::shared_ptr<Buffer>& buffer() const { return _buffer; }
    const std::vector<VkAccelerationStructureGeometryKHR>& geometries() const { return _geometries; }
    const std::vector<uint32_t>& primitiveCounts() const { return _primitiveCounts; }

private:
    std::vector<VkAccelerationStructureGeometryKHR> _geometries;
    std::vector<uint32_t> _primitiveCounts;
    const Context* _context = nullptr;
    VkAccelerationStructureTypeKHR _type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    std::string _name;
    VkBuildAccelerationStructureFlagsKHR _buildFlags = 0;
    std::shared_ptr<Buffer> _buffer;
    VkAccelerationStructureKHR _handle = VK_NULL_HANDLE;
    VkDeviceAddress _deviceAddress = 0;
    VkDeviceSize _buildScratchSize = 0;
    VkDeviceSize _updateScratchSize = 0;
    bool _built = false;
};

} // namespace vyncore
