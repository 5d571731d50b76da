# The relevance inside the pages shown through the UI: the processing-instruction filter,
# expressions evaluated to text, the page preprocessing and the pages the UI asks for; the
# offers of the self-service application.
list(APPEND ORV_UI_AGENT_SOURCES
  processing_instruction_receiver.cpp
  relevance_text.cpp
  page_relevance.cpp
  pelm_offer_manager.cpp)
list(APPEND ORV_UI_AGENT_LIBS orv_content_evaluation orv_sites_mime orv_base_services)

if(ORV_BUILD_TESTS)
  orv_add_test(ui_agent_processing_instruction_test SOURCES processing_instruction_receiver_test.cpp
    LIBS orv_ui_agent)
  orv_add_test(ui_agent_page_relevance_test SOURCES page_relevance_test.cpp
    LIBS orv_ui_agent orv_relevance_types orv_inspectors_markup orv_test_support)
  orv_add_test(ui_agent_pelm_offers_test SOURCES pelm_offer_manager_test.cpp
    LIBS orv_ui_agent orv_test_support)
endif()
